/*
 * These are the single-port commands, plus the port listing. identify, read, reboot and monitor
 * each build a unit with makeUnit, start it and wait in openAndWait until an observation meets the
 * command's condition or the --timeout deadline passes; any failed attempt goes to giveUp for its
 * exit status. listPorts instead starts a SessionHost and reads the port list the window's probe
 * fills. monitor has the session's report listener push formatted rows into a RowQueue, which this
 * thread pops with a fresh deadline per row, checking the unit's observation after each wait.
 */
#include "commands.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "qt/profile/profile.h"
#include "qt/profile/profileform.h"
#include "qt/files/safefile.h"
#include "options.h"
#include "output.h"
#include "qt/report/reportrow.h"
#include "unitsetup.h"

namespace quorvel::ctl {

namespace {

using Clock = std::chrono::steady_clock;

// Says a message of the command on stderr.
auto sayer(Printer &printer)
{
    // The printer is captured by reference, so the returned lambda must not outlive it; every
    // message it sends goes to the error stream with the program's prefix.
    return [&printer](const QString &t) { printer.error(QStringLiteral("quorvelctl: ") + t); };
}

// Rows handed from the session thread to the printing one.
class RowQueue
{
public:
    // The lock covers only the append; the waiter is notified after it is released, so a woken pop
    // does not at once block on the mutex again.
    void push(report::FormattedReport row)
    {
        {
            std::lock_guard lock(m_mutex);
            m_rows.push_back(std::move(row));
        }
        m_changed.notify_all();
    }
    // Returns nullopt only if the queue is still empty at the deadline; the predicate also covers
    // rows pushed before the wait began and spurious wakeups.
    std::optional<report::FormattedReport> pop(Clock::time_point deadline)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_until(lock, deadline, [this] { return !m_rows.empty(); }))
            return std::nullopt;
        report::FormattedReport row = std::move(m_rows.front());
        m_rows.pop_front();
        return row;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<report::FormattedReport> m_rows;
};

} // namespace

// Always returns ExitDone, even when no port was found; the candidates from the environment, when
// given, replace the ports the host would probe.
int listPorts(const Options &o, Printer &printer, const Environment &env)
{
    SessionHost host(settingsFor(o, {}));
    if (env.portCandidates)
        host.setPortCandidates(*env.portCandidates);
    host.start();
    // The window's own probe: the list holds the ports that opened.
    const auto names = host.query<std::vector<std::string>>([](Session &s) {
        std::vector<std::string> out;
        for (const ComboItem &item : s.form().cmbPorta.items)
            out.push_back(item.text);
        return out;
    });
    for (const std::string &name : names)
        printer.result(QString::fromStdString(name));
    // An empty list on stdout alone would look like a command that did nothing.
    if (names.empty())
        printer.error(QStringLiteral("quorvelctl: nenhuma porta serial encontrada"));
    return ExitDone;
}

// Prints three lines, the texts of txtDevice 0, 1 and 2 in that order, which the command table
// describes as model, ESN and version.
int identify(const Options &o, Printer &printer)
{
    // One deadline covers the whole open-and-wait, so a slow open leaves less time for the
    // identification.
    const Clock::time_point deadline = Clock::now() + o.timeout;
    auto unit = makeUnit(o, o.ports.first(), printer);
    unit->start(!o.logFolder.isEmpty());
    const Attempt a = openAndWait(*unit, o, UnitLink::identified, QStringLiteral("identificação"),
                                  deadline, unit->lineWatcher(sayer(printer)));
    if (a.status != ExitDone)
        return giveUp(a, *unit, printer);
    const Form &form = a.seen->snapshot->form;
    for (int i = 0; i <= 2; ++i)
        printer.result(QString::fromStdString(form.txtDevice(i).text));
    return ExitDone;
}

// Without -o, or with an -o that names standard output, the profile is printed as JSON; otherwise
// it is saved to the file and only a notice goes to err.
int read(const Options &o, Printer &printer)
{
    const Clock::time_point deadline = Clock::now() + o.timeout;
    // A file that cannot take the profile costs no dialogue: nothing is sent.
    const bool toFile = !o.output.isEmpty() && !safefile::isStandardOutput(o.output);
    if (toFile) {
        if (QString why = safefile::checkWritable(o.output); !why.isEmpty()) {
            printer.error(QStringLiteral("quorvelctl: -o: ") + why);
            return ExitUsage;
        }
    }
    auto unit = makeUnit(o, o.ports.first(), printer);
    unit->start(!o.logFolder.isEmpty());
    const Attempt a =
        openAndWait(*unit, o, UnitLink::idleOrOther, QStringLiteral("identificação e releitura"),
                    deadline, unit->lineWatcher(sayer(printer)));
    if (a.status != ExitDone)
        return giveUp(a, *unit, printer);
    const profile::Profile p = profile::profileFromForm(a.seen->snapshot->form);
    if (!toFile) {
        // chopped(1) drops the last character of toJson's text before it is printed as a single
        // result.
        printer.result(QString::fromUtf8(profile::toJson(p)).chopped(1));
        return ExitDone;
    }
    // A save that fails after the dialogue still returns ExitUsage, the same status as an
    // unwritable path found beforehand.
    if (QString e = profile::saveProfile(p, o.output); !e.isEmpty()) {
        printer.error(QStringLiteral("quorvelctl: ") + e);
        return ExitUsage;
    }
    const Form &form = a.seen->snapshot->form;
    printer.info(QStringLiteral("perfil da unidade %1 (ESN %2) gravado em %3")
                     .arg(QString::fromStdString(form.txtDevice(0).text),
                          QString::fromStdString(form.txtDevice(1).text),
                          QDir::toNativeSeparators(QFileInfo(o.output).absoluteFilePath())));
    return ExitDone;
}

// The wait ends on the unit's reboot acknowledgement, not on identification; the last argument
// posts the reboot click to the session, and no line watcher is passed.
int reboot(const Options &o, Printer &printer)
{
    const Clock::time_point deadline = Clock::now() + o.timeout;
    auto unit = makeUnit(o, o.ports.first(), printer);
    unit->start(!o.logFolder.isEmpty());
    // The unit acknowledges before it restarts; without that nothing says the command arrived.
    const Attempt a = openAndWait(
        *unit, o, [](const UnitLink::Observation &ob) { return ob.rebootAcknowledged; },
        QStringLiteral("confirmação do reboot"), deadline, {},
        [](SessionHost &host) { host.post([](Session &s) { s.cmdReboot_Click(); }); });
    if (a.status != ExitDone)
        return giveUp(a, *unit, printer);
    printer.info(QStringLiteral("reboot enviado à unidade ESN %1")
                     .arg(QString::fromStdString(a.seen->rebootEsn)));
    return ExitDone;
}

// The listener is installed before start, so every report the session formats after starting is
// queued; rows piles up until this loop pops it.
int monitor(const Options &o, Printer &printer)
{
    // Not const: each row gets its own full --timeout, so a long monitor never runs out of time as
    // long as reports keep coming.
    Clock::time_point deadline = Clock::now() + o.timeout;
    RowQueue rows; // outlives the session that fills it
    auto unit = makeUnit(o, o.ports.first(), printer);
    unit->setReportListener(
        [&rows, format = o.format](const Snapshot &snap, const QDateTime &receivedAt) {
            rows.push(report::formatReport(format, receivedAt.toString(Qt::ISODateWithMs),
                                           snap.state.LastReport));
        });
    unit->start(!o.logFolder.isEmpty());
    const auto say = sayer(printer);
    const auto watch = unit->lineWatcher(say);
    const Attempt a = openAndWait(*unit, o, UnitLink::idle,
                                  QStringLiteral("identificação e releitura"), deadline, watch);
    if (a.status != ExitDone)
        return giveUp(a, *unit, printer);
    QStringList header;
    // A count of 0 means no limit; with --count 3 the loop prints three rows and then returns
    // ExitDone.
    for (int printed = 0; o.count == 0 || printed < o.count; ++printed) {
        deadline = Clock::now() + o.timeout;
        // Sampled before the wait, so only reports that turned out unreadable during this wait are
        // counted against it.
        const int unreadableBefore = UnitLink::unreadableReports(unit->observation());
        const auto row = rows.pop(deadline);
        const UnitLink::Observation now = unit->observation();
        watch(now);
        // Checked even when a row did arrive: another unit on the port ends the monitor at once.
        if (now.otherUnit) {
            say(otherUnitAnswered(now));
            return ExitOtherUnit;
        }
        // The remaining checks matter only when no row came; no report map comes before unreadable
        // reports, and plain silence is the last case.
        if (!row && UnitLink::withoutReportMap(now)) {
            say(noReportMap());
            return ExitNoReportMap;
        }
        if (const int unreadable = UnitLink::unreadableReports(now) - unreadableBefore;
            !row && unreadable > 0) {
            say(unreadableReports(o, now, unreadable));
            return ExitUnreadableReports;
        }
        if (!row) {
            say(noAnswer(o, QStringLiteral("relatório de status")));
            return ExitNoAnswer;
        }
        // A changed configuration changes the columns: say so before the first row of it.
        if (!row->header.isEmpty() && row->header != header) {
            header = row->header;
            printer.result(report::csvLine(header));
        }
        printer.result(row->line);
    }
    return ExitDone;
}

} // namespace quorvel::ctl

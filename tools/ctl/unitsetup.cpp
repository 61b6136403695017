#include "unitsetup.h"

#include <QDir>
#include <QFileInfo>

#include "options.h"
#include "qt/host/systemsettings.h"
#include "output.h"

namespace quorvel::ctl {

bool severalUnits(const Options &o)
{
    return o.ports.size() > 1 || o.command == QLatin1String("provision");
}

SessionSettings settingsFor(const Options &o, const QString &port)
{
    SessionSettings s = systemSessionSettings();
    // Not the window's own name: a writer's run-time failure comes out as a message, not as a
    // status text that nobody sees.
    s.executableName = "quorvelctl";
    if (!o.logFolder.isEmpty()) {
        QString folder = o.logFolder;
        // Units provisioned together log apart, or their lines could not be told apart.
        if (severalUnits(o)) {
            QString name = port;
            name.replace(QLatin1Char('/'), QLatin1Char('_'))
                .replace(QLatin1Char('\\'), QLatin1Char('_'));
            while (name.startsWith(QLatin1Char('_')))
                name.remove(0, 1);
            folder = QDir(folder).filePath(name);
        }
        s.logFolders = {QFileInfo(folder).absoluteFilePath().toStdString()};
    }
    s.pollInterval = o.poll;
    // Only apply and provision write; the other commands promise to leave the unit as it is.
    s.writesAllowed =
        o.command == QLatin1String("apply") || o.command == QLatin1String("provision");
    return s;
}

std::unique_ptr<UnitLink> makeUnit(const Options &o, const QString &port, Printer &printer)
{
    auto unit = std::make_unique<UnitLink>(port, settingsFor(o, port));
    if (o.logFolder.isEmpty())
        return unit;
    SessionHost &host = unit->host();
    const QString prefix = severalUnits(o) ? port + QStringLiteral(": ") : QString();
    QObject::connect(
        &host, &SessionHost::trafficLogged, &host,
        [&host, &printer, prefix](const TrafficEntry &entry) {
            if (entry.direction != TrafficDirection::Note)
                return;
            // On the session's thread, within its event: the query runs there and then.
            const bool aboutTheLog =
                host.query<bool>([&entry](Session &s) { return s.form().logNote == entry.text; });
            if (aboutTheLog)
                printer.error(QStringLiteral("quorvelctl: ") + prefix +
                              QString::fromStdString(entry.text));
        },
        Qt::DirectConnection);
    return unit;
}

Attempt openAndWait(UnitLink &unit, const Options &o, const Condition &ready,
                    const QString &awaited, const Deadline &deadline, const Watch &watch,
                    const std::function<void(SessionHost &)> &afterOpen)
{
    Attempt attempt;
    if (!unit.open(attempt.reason)) {
        attempt.status = ExitPortClosed;
        return attempt;
    }
    if (afterOpen)
        afterOpen(unit.host());
    // read and monitor need the read-back but may not write, so they cannot correct a unit that
    // sends no report map: they say so instead of waiting for a read-back that never ends.
    const bool mapMatters =
        o.command == QLatin1String("read") || o.command == QLatin1String("monitor");
    attempt.seen = unit.waitUntil(
        [&](const UnitLink::Observation &ob) {
            return ready(ob) || (mapMatters && UnitLink::withoutReportMap(ob));
        },
        deadline, watch);
    if (attempt.seen && !ready(*attempt.seen) && !attempt.seen->otherUnit) {
        attempt.status = ExitNoReportMap;
        attempt.reason = noReportMap();
    } else if (!attempt.seen) {
        // Reports that came and could not be read are no silence: said as what they are.
        const UnitLink::Observation last = unit.observation();
        const int unreadable = UnitLink::unreadableReports(last);
        if (mapMatters && unreadable > 0 && UnitLink::readBackAwaitsReport(last)) {
            attempt.status = ExitUnreadableReports;
            attempt.reason = unreadableReports(o, last, unreadable);
        } else {
            attempt.status = ExitNoAnswer;
            attempt.reason = noAnswer(o, awaited);
        }
    } else if (attempt.seen->otherUnit) {
        attempt.status = ExitOtherUnit;
        attempt.reason = otherUnitAnswered(*attempt.seen);
    }
    return attempt;
}

int giveUp(const Attempt &attempt, const UnitLink &unit, Printer &printer)
{
    if (attempt.status == ExitPortClosed)
        printer.error(QStringLiteral("quorvelctl: a porta %1 não abriu: %2")
                          .arg(unit.port(), attempt.reason));
    else
        printer.error(QStringLiteral("quorvelctl: ") + attempt.reason);
    return attempt.status;
}

} // namespace quorvel::ctl

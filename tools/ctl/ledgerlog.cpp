/*
 * Records each unit's outcome in the ledger --ledger names, keeping records in a spool file when
 * the ledger does not take them; kept records are sent on open and again on finish. open must come
 * first, since it creates the ledger and the spool; add then runs once per unit, and finish ends
 * the run. Every public call except saySetAside and timeOnLedger holds an OnLedger, so
 * timeOnLedger sums the time spent in ledger calls across all threads, counting calls still
 * running up to now.
 */
#include "ledgerlog.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <mutex>
#include <set>

#include "options.h"
#include "output.h"
#include "qt/host/systemsettings.h"
#include "unitrecord.h"

namespace quorvel::ctl {

namespace {

using Clock = std::chrono::steady_clock;

// Time in the ledger's calls: those ended, and when each of those in progress began.
std::mutex timingMutex;
// These are process-wide, shared by every LedgerLog and every thread, and read or written only
// under timingMutex.
Clock::duration timeEnded{0};
// A multiset, because two calls may begin at the same instant; each OnLedger erases exactly its
// own entry through its iterator.
std::multiset<Clock::time_point> callsBegun;

// Counts the time of one call, from here to the end of its scope.
class OnLedger
{
public:
    OnLedger() : m_begun(Clock::now())
    {
        std::lock_guard lock(timingMutex);
        m_at = callsBegun.insert(m_begun);
    }
    ~OnLedger()
    {
        std::lock_guard lock(timingMutex);
        timeEnded += Clock::now() - m_begun;
        callsBegun.erase(m_at);
    }
    OnLedger(const OnLedger &) = delete;
    OnLedger &operator=(const OnLedger &) = delete;

private:
    Clock::time_point m_begun;
    std::multiset<Clock::time_point>::iterator m_at;
};

// The time is overwritten only when the unit's finish time is valid; otherwise the time newRecord
// set stays.
ledger::Record ledgerRecord(const UnitRecord &r, const QString &profileName,
                            const QString &profileHash)
{
    ledger::Record l = ledger::newRecord();
    if (r.finished.isValid())
        l.time = r.finished.toUTC();
    l.port = r.port;
    l.esn = r.esn;
    l.model = r.model;
    l.version = r.version;
    l.profileName = profileName;
    l.profileHash = profileHash;
    l.result = resultName(r.result);
    l.check = r.check;
    l.step = r.step;
    l.differences = r.differences;
    l.message = r.message;
    l.seconds = r.seconds;
    l.programVersion = versionText();
    return l;
}

} // namespace

// One ended call of 2 s plus one call begun 1.5 s ago gives 3500 ms.
std::chrono::milliseconds LedgerLog::timeOnLedger()
{
    std::lock_guard lock(timingMutex);
    Clock::duration all = timeEnded;
    const Clock::time_point now = Clock::now();
    for (const Clock::time_point begun : callsBegun)
        all += now - begun;
    return std::chrono::duration_cast<std::chrono::milliseconds>(all);
}

// Returns false only for a --ledger that does not parse or an error of kind Newer; a ledger that
// does not answer still returns true, and its records go to the spool. A none location returns
// before any spool is created.
bool LedgerLog::open(const Options &o, const QString &profilePath, const profile::Profile &p,
                     Printer &printer)
{
    const OnLedger timing;
    QString error;
    const std::optional<ledger::Location> where = ledger::parseLocation(o.ledger, &error);
    if (!where) {
        printer.error(QStringLiteral("quorvelctl: --ledger: ") + error);
        return false;
    }
    m_ledger = std::make_unique<ledger::Ledger>(*where);
    if (m_ledger->isNone())
        return true;
    m_profileName = QFileInfo(profilePath).fileName();
    m_profileHash = ledger::profileHash(p);
    m_spool = std::make_unique<ledger::Spool>(ledger::Spool::pathFor(*where));
    if (const ledger::Error e = m_ledger->open(); !e.ok()) {
        printer.error(QStringLiteral("quorvelctl: --ledger: ") + e.text);
        if (e.kind == ledger::Error::Kind::Newer)
            return false;
        printer.error(QStringLiteral("quorvelctl: --ledger: os registros ficam guardados em %1 "
                                     "até o histórico responder")
                          .arg(QDir::toNativeSeparators(m_spool->path())));
        return true;
    }
    sendSpool(printer);
    return true;
}

// False only when sending the kept records fails; they then stay in the spool.
bool LedgerLog::sendSpool(Printer &printer)
{
    if (!m_spool->holdsRecords())
        return true;
    ledger::Spool::Sent sent;
    if (const ledger::Error e = m_spool->sendTo(*m_ledger, &sent); !e.ok()) {
        printer.error(QStringLiteral("quorvelctl: --ledger: os registros guardados em %1 não foram "
                                     "gravados no histórico: %2")
                          .arg(QDir::toNativeSeparators(m_spool->path()), e.text));
        return false;
    }
    saySetAside(sent.setAside, printer);
    if (sent.records > 0)
        printer.notice(sent.records == 1
                           ? QStringLiteral("quorvelctl: 1 registro guardado foi gravado no "
                                            "histórico")
                           : QStringLiteral("quorvelctl: %1 registros guardados foram gravados "
                                            "no histórico")
                                 .arg(sent.records));
    return true;
}

void LedgerLog::saySetAside(int lines, Printer &printer)
{
    if (lines > 0)
        printer.error(QStringLiteral("quorvelctl: --ledger: ") + m_spool->setAsideNote(lines));
}

// Returns false, and counts one more kept-back record, when the ledger did not take the record;
// the record is then printed as JSON on err, so it is not lost even when the spool fails too.
bool LedgerLog::add(const UnitRecord &record, Printer &printer)
{
    const OnLedger timing;
    if (!isOn())
        return true;
    const ledger::Record r = ledgerRecord(record, m_profileName, m_profileHash);
    // What was kept back goes first: the ledger keeps the order the units finished in.
    const ledger::Outcome done = ledger::recordOrKeep(*m_ledger, *m_spool, r);
    saySetAside(done.setAside, printer);
    if (done.ledger.ok())
        return true;
    ++m_keptBack;
    printer.error(
        QStringLiteral("quorvelctl: --ledger: registro não gravado no histórico: %1; %2; "
                       "o registro segue na próxima linha")
            .arg(done.ledger.text, done.kept.ok()
                                       ? QStringLiteral("guardado em %1 para a próxima vez")
                                             .arg(QDir::toNativeSeparators(m_spool->path()))
                                       : QStringLiteral("nem guardado: %1").arg(done.kept.text)));
    printer.error(QString::fromUtf8(
        QJsonDocument(ledger::toJson(r)).toJson(QJsonDocument::Compact)));
    return false;
}

// An empty answer means the unit is to be written, also when the ledger cannot be asked; a
// non-empty one is the message telling why nothing is written.
QString LedgerLog::alreadyProvisioned(const QString &esn, Printer &printer)
{
    const OnLedger timing;
    if (!isOn() || esn.isEmpty())
        return QString();
    std::optional<ledger::Record> last;
    if (const ledger::Error e = m_ledger->latestWritten(esn, last); !e.ok()) {
        printer.error(
            QStringLiteral("quorvelctl: --ledger: %1; a unidade %2 é gravada").arg(e.text, esn));
        return QString();
    }
    // Only a write verified with this profile: a check's record, the newest, says the unit is to
    // be written (it may hold something else since); it never stands for a write.
    if (!last || last->check || last->result != QLatin1String("ok") ||
        last->profileHash != m_profileHash)
        return QString();
    return QStringLiteral("a unidade %1 já foi configurada com este perfil (%2, estação %3): nada "
                          "gravado")
        .arg(esn, ledger::timeText(last->time), last->station);
}

// The closing notice appears only while the spool holds records: either no retry was asked for, or
// the retry failed.
void LedgerLog::finish(Printer &printer, bool tryAgain)
{
    const OnLedger timing;
    if (!isOn() || !m_spool->holdsRecords())
        return;
    if (tryAgain && sendSpool(printer))
        return;
    printer.error(QStringLiteral("quorvelctl: --ledger: há registros guardados em %1; a próxima "
                                 "execução os grava no histórico")
                      .arg(QDir::toNativeSeparators(m_spool->path())));
}

} // namespace quorvel::ctl

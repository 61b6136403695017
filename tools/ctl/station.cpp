#include "station.h"

#include <chrono>

#include "ledgerlog.h"
#include "options.h"
#include "output.h"
#include "reportfile.h"
#include "unitjob.h"

namespace quorvel::ctl {

namespace {

using namespace std::chrono_literals;

// How often the port names are looked at: a unit plugged in is seen within this.
constexpr auto ScanPeriod = 500ms;
// A new adapter's device may get its permissions a moment after its name.
constexpr auto OpenGrace = 2000ms;

} // namespace

Station::Station(const Options &o, const profile::Profile &p, Printer &printer, ReportFile &report,
                 LedgerLog &ledger)
    : m_o(o), m_profile(p), m_printer(printer), m_report(report), m_ledger(ledger),
      m_watch(o.portPatterns)
{
}

Station::~Station()
{
    for (auto &[name, port] : m_ports) {
        if (port.job)
            port.job->abort();
        if (port.thread.joinable())
            port.thread.join();
    }
}

QString Station::claim(const QString &esn)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_o.again && (m_provisioned.count(esn) || m_claimed.count(esn)))
            return QStringLiteral("a unidade %1 já foi configurada nesta sessão: nada gravado")
                .arg(esn);
        m_claimed.insert(esn);
    }
    // Across runs and stations: what the ledger says the unit holds.
    if (!m_o.again) {
        if (QString why = m_ledger.alreadyProvisioned(esn, m_printer); !why.isEmpty()) {
            std::lock_guard lock(m_mutex);
            m_claimed.erase(esn);
            return why;
        }
    }
    return QString();
}

int Station::inHand() const
{
    int n = 0;
    for (const auto &[name, port] : m_ports)
        n += port.job ? 1 : 0;
    return n;
}

void Station::start(const QString &name, const QString &identity)
{
    Port &port = m_ports[name];
    port.identity = identity;
    port.finished = false;
    port.job = std::make_unique<UnitJob>(m_o, m_profile, name, m_printer, true);
    port.job->setOpenGrace(OpenGrace);
    if (m_o.check)
        port.job->setCheck(true);
    else
        port.job->setClaim([this](const QString &esn) { return claim(esn); });
    // The unit's records are written here, not by the station's loop: a ledger slow to answer
    // holds up neither the other ports nor a request to stop.
    port.thread = std::thread([this, &port] {
        UnitRecord r = port.job->run();
        const bool reported = appendRecord(m_report, r, m_printer);
        // In the ledger before the line says the unit is done.
        const bool taken = m_ledger.add(r, m_printer);
        {
            std::lock_guard lock(m_mutex);
            port.record = std::move(r);
            port.reported = reported;
            port.taken = taken;
            port.finished = true;
        }
        m_changed.notify_all();
    });
}

void Station::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_changed.notify_all();
}

void Station::record(const Port &port)
{
    const UnitRecord &r = port.record;
    const bool good =
        r.result == Result::Ok || r.result == Result::Already || r.result == Result::Matches;
    m_printer.result(resultLine(r));
    if (!good) {
        m_printer.error(r.port + QStringLiteral(": ") + r.message);
        for (const QString &d : r.differences)
            m_printer.error(r.port + QStringLiteral(": ") + d);
    }
    const bool written = port.reported;
    const bool kept = port.taken;
    std::lock_guard lock(m_mutex);
    if (r.result != Result::Already)
        m_claimed.erase(r.esn);
    if (r.result == Result::Ok)
        m_provisioned.insert(r.esn);
    ++m_recorded;
    ++m_results[r.result];
    m_recordsLost += written ? 0 : 1;
    m_ledgerMissed += kept ? 0 : 1;
    // A record lost is a failed run, whatever became of the unit.
    m_allGood = m_allGood && good && written;
}

void Station::collectFinished()
{
    for (auto &[name, port] : m_ports) {
        if (!port.job)
            continue;
        {
            std::lock_guard lock(m_mutex);
            if (!port.finished)
                continue;
        }
        port.thread.join();
        const bool another = port.job->anotherUnitSeen();
        port.job.reset(); // the port is closed; it stays taken until its unit is unplugged
        record(port);
        // Unless the unit behind it now is another one, plugged in while the first was in hand:
        // that one is taken at the next look.
        if (another)
            port.identity.clear();
    }
}

int Station::run(const std::function<int()> &stopRequests)
{
    m_printer.notice(QStringLiteral("quorvelctl: esperando unidades %1").arg(m_watch.describe()));
    bool stopping = false;
    bool aborted = false;
    for (;;) {
        const int stops = stopRequests ? stopRequests() : 0;
        if (stops >= 1 && !stopping) {
            stopping = true;
            const int n = inHand();
            if (n == 1)
                m_printer.notice(QStringLiteral("quorvelctl: nenhuma unidade nova; esperando a "
                                                "unidade em andamento (de novo para interromper)"));
            else if (n > 1)
                m_printer.notice(QStringLiteral("quorvelctl: nenhuma unidade nova; esperando as "
                                                "%1 unidades em andamento (de novo para "
                                                "interromper)")
                                     .arg(n));
        }
        if (stops >= 2 && !aborted) {
            aborted = true;
            for (auto &[name, port] : m_ports)
                if (port.job)
                    port.job->abort();
        }
        collectFinished();
        int running = inHand();
        if (m_o.units > 0 && m_recorded >= m_o.units)
            break;
        if (stopping && running == 0)
            break;

        const std::map<QString, QString> present = m_watch.scan();
        // A unit in hand whose cable was pulled and plugged back is still that unit (the job
        // takes it up again): its port now leads to a new device, which is the same plug-in.
        for (auto &[name, port] : m_ports) {
            const auto seen = present.find(name);
            if (port.job && seen != present.end())
                port.identity = seen->second;
        }
        // A port whose unit is done is forgotten once its name goes or leads to another device:
        // the next unit behind it is new.
        for (auto it = m_ports.begin(); it != m_ports.end();) {
            const auto seen = present.find(it->first);
            if (!it->second.job && (seen == present.end() || seen->second != it->second.identity))
                it = m_ports.erase(it);
            else
                ++it;
        }
        for (const auto &[name, identity] : present) {
            if (stopping || m_ports.count(name))
                continue;
            if (m_o.units > 0 && m_recorded + running >= m_o.units)
                break;
            start(name, identity);
            ++running;
        }

        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, ScanPeriod, [this] {
            if (m_woken)
                return true;
            for (const auto &[name, port] : m_ports)
                if (port.job && port.finished)
                    return true;
            return false;
        });
        m_woken = false;
    }
    // Also after Ctrl+C: what the batch came to, whatever scrolled by.
    QString summary = batchSummary(m_results);
    if (m_recordsLost == 1)
        summary += QStringLiteral("; 1 registro não gravado no --report");
    else if (m_recordsLost > 1)
        summary += QStringLiteral("; %1 registros não gravados no --report").arg(m_recordsLost);
    if (m_ledgerMissed == 1)
        summary += QStringLiteral("; 1 registro não gravado no histórico");
    else if (m_ledgerMissed > 1)
        summary += QStringLiteral("; %1 registros não gravados no histórico").arg(m_ledgerMissed);
    // Aborted: nothing more is waited on; what the ledger has not taken stays in the spool.
    m_ledger.finish(m_printer, !aborted);
    const QString why = stopping ? QStringLiteral("encerrado a pedido; ") : QString();
    m_printer.error(QStringLiteral("quorvelctl: ") + why + summary);
    if (!m_allGood)
        return ExitRefused;
    return m_ledgerMissed > 0 ? ExitLedger : ExitDone;
}

int provision(const Options &o, Printer &printer, const Environment &env)
{
    ReportFile report;
    const std::optional<profile::Profile> profile = loadForWriting(o, printer, report);
    if (!profile)
        return ExitUsage;
    LedgerLog ledger;
    if (!ledger.open(o, o.arguments.first(), *profile, printer))
        return ExitUsage;
    Station station(o, *profile, printer, report, ledger);
    if (env.catchStopSignals)
        env.catchStopSignals([&station] { station.wake(); });
    const int status = station.run(env.stopRequests);
    if (env.catchStopSignals)
        env.catchStopSignals({});
    return status;
}

} // namespace quorvel::ctl

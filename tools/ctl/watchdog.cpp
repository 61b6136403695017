#include "watchdog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "ctl.h"
#include "ledgerlog.h"
#include "options.h"
#include "output.h"

namespace quorvel::ctl {

namespace {

std::atomic<Watchdog *> running{nullptr};

} // namespace

Watchdog::Watchdog(std::chrono::milliseconds first, std::chrono::milliseconds budget,
                   QString message, int status, Excused excused)
    : m_budget(budget), m_message(QStringLiteral("quorvelctl: %1\n").arg(message).toUtf8()),
      m_status(status), m_end(std::chrono::steady_clock::now() + first + Grace),
      m_excused(std::move(excused))
{
    m_thread = std::thread([this] { watch(); });
    running = this;
}

Watchdog::~Watchdog()
{
    Watchdog *self = this;
    running.compare_exchange_strong(self, nullptr);
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void Watchdog::kick()
{
    std::lock_guard lock(m_mutex);
    m_end = std::chrono::steady_clock::now() + m_budget + Grace;
}

void Watchdog::kickRunning()
{
    if (Watchdog *watchdog = running.load())
        watchdog->kick();
}

void Watchdog::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopped) {
        if (m_changed.wait_until(lock, m_end) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= m_end) {
            // Calls in progress count as they go: a deadline reached during one is put off by
            // what it has taken since the last look, until it ends or the allowance is spent.
            if (m_excused.spent) {
                const std::chrono::milliseconds spent =
                    std::min(m_excused.spent(), m_excused.atMost);
                if (spent > m_excusedSeen) {
                    m_end += spent - m_excusedSeen;
                    m_excusedSeen = spent;
                    continue;
                }
            }
            // Straight to the descriptor and out: a stuck thread may hold the streams' locks, and
            // the destructors would wait for the very threads that are stuck.
            const ssize_t written = ::write(STDERR_FILENO, m_message.constData(),
                                            static_cast<std::size_t>(m_message.size()));
            (void)written;
#ifdef _WIN32
            // ExitProcess would detach the DLLs under the loader lock, which the stuck thread may
            // hold (it is inside the system's file calls).
            TerminateProcess(GetCurrentProcess(), static_cast<UINT>(m_status));
#endif
            std::_Exit(m_status);
        }
    }
}

std::unique_ptr<Watchdog> Watchdog::forCommand(const Options &o, int status)
{
    const QString &c = o.command;
    QString awaited;
    if (c == QLatin1String("identify"))
        awaited = QStringLiteral("identificação");
    else if (c == QLatin1String("read"))
        awaited = QStringLiteral("identificação e releitura");
    else if (c == QLatin1String("apply"))
        awaited = QStringLiteral("identificação, releitura, escrita e verificação");
    else if (c == QLatin1String("monitor"))
        awaited = QStringLiteral("relatório de status");
    else if (c == QLatin1String("reboot"))
        awaited = QStringLiteral("confirmação do reboot");
    else if (c == QLatin1String("ports"))
        awaited = QStringLiteral("as portas que abrem");
    else if (c == QLatin1String("history")) {
        // No port here: what did not answer is the ledger, and that is history's own status.
        const std::optional<ledger::Location> where = ledger::parseLocation(o.ledger, nullptr);
        return std::make_unique<Watchdog>(
            o.timeout, o.timeout,
            QStringLiteral("o histórico %1 não respondeu em %2 s")
                .arg(where ? where->text : o.ledger, seconds(o.timeout)),
            ExitLedger);
    } else
        return nullptr;
    // monitor's limit is for each report: the first may come a whole limit after the unit was
    // identified and read back, itself within the limit.
    const std::chrono::milliseconds first = c == QLatin1String("monitor") ? 2 * o.timeout : o.timeout;
    // apply's ledger calls, before and after the units, are not the port's: each ends by its
    // own deadline.
    Excused excused;
    if (c == QLatin1String("apply"))
        excused = {&LedgerLog::timeOnLedger, LedgerLog::LongestWait};
    return std::make_unique<Watchdog>(
        first, o.timeout, noAnswer(o, awaited) + QStringLiteral("; uma chamada à porta não retornou"),
        status, std::move(excused));
}

KickingOutput::KickingOutput(Watchdog *watchdog) : m_watchdog(watchdog)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 KickingOutput::writeData(const char *data, qint64 size)
{
    const std::size_t n = std::fwrite(data, 1, static_cast<std::size_t>(size), stdout);
    std::fflush(stdout);
    if (m_watchdog)
        m_watchdog->kick();
    return static_cast<qint64>(n);
}

} // namespace quorvel::ctl

// The last word on quorvelctl's --timeout. A command gives up at its deadline from its own thread,
// but a call into a port that never returns (a driver or a serial backend waiting for ever) keeps
// that thread, or the session thread it waits on, from ever running again. The watchdog's thread
// then says what the command was waiting for and ends the process with the status for no answer.
#pragma once

#include <QIODevice>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quorvel::ctl {

struct Options;

// Time a command spent on something bounded by its own deadlines (the ledger), which its limit
// does not count: the watchdog waits that much longer, up to atMost in all.
struct Excused
{
    std::function<std::chrono::milliseconds()> spent;
    std::chrono::milliseconds atMost{0};
};

class Watchdog
{
public:
    // How long after the deadline the command's own ending is awaited.
    static constexpr std::chrono::milliseconds Grace{1500};

    // Ends the process with status, saying message on stderr first, when first + Grace has passed
    // from now, or budget + Grace from the last kick (plus any time excused).
    Watchdog(std::chrono::milliseconds first, std::chrono::milliseconds budget, QString message,
             int status, Excused excused = {});
    ~Watchdog();
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    // The budget starts again (monitor's limit is for each report).
    void kick();
    // Kicks the process's watchdog, if one runs: a unit that got a step further (apply's limit is
    // for a unit that stops getting anywhere).
    static void kickRunning();

    // The watchdog for the command given, or none for a command with no overall limit
    // (provision runs until stopped, each unit with its own limit).
    static std::unique_ptr<Watchdog> forCommand(const Options &o, int status);

private:
    void watch();

    const std::chrono::milliseconds m_budget;
    const QByteArray m_message;
    const int m_status;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::chrono::steady_clock::time_point m_end;
    bool m_stopped = false;
    const Excused m_excused;
    std::chrono::milliseconds m_excusedSeen{0};
    std::thread m_thread;
};

// Standard output that kicks a watchdog at each write: a result printed is progress.
class KickingOutput : public QIODevice
{
public:
    explicit KickingOutput(Watchdog *watchdog);

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    Watchdog *m_watchdog;
};

} // namespace quorvel::ctl

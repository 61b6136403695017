// Puts a SimTracker on a pseudo-terminal: a client opens the slave side like a serial port and
// talks to the simulated unit. One thread reads commands, answers them and sends the unit's own
// reports; tests reach the device state through withDevice().
#pragma once

#include "simtracker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::sim {

class PtyTracker
{
public:
    struct Options
    {
        std::string linkPath; // empty: no symbolic link
        bool chunked = false; // answers in random pieces with small gaps
        int baud = 0;         // pace output at this rate; 0: as fast as possible
        std::chrono::milliseconds reportEvery{0}; // the unit's own status reports; 0: none
        int unplugAfter = 0; // pull the cable after this many commands; 0: never
        // Pull the cable after the first command that begins with this text; empty: never.
        std::string unplugOn;
        std::chrono::milliseconds replugDelay{300};
        std::uint32_t seed = 0; // for the chunking; 0 picks one
        // Lines of noise sent before each answer, taken in turn (a dirty line, another device, a
        // late acknowledgement, a report of its own). "{esn}" becomes the unit's ESN and
        // "{report}" a status report of the moment.
        std::vector<std::string> noise;
        // Status reports damaged on the way, every damageEvery-th one, the kinds taken in turn:
        // "missing-field", "stray-separator", "line-end-inside", "cut-short", "map-not-hex",
        // "map-nul", "map-ff".
        std::vector<std::string> damage;
        int damageEvery = 2;
        // After every answer, in the same write, the start of one of the unit's own status
        // reports, finished this long after (a busy unit); 0: never.
        std::chrono::milliseconds reportAcrossAnswers{0};
    };

    explicit PtyTracker(SimTracker device, Options options);
    explicit PtyTracker(SimTracker device) : PtyTracker(std::move(device), Options()) {}
    ~PtyTracker();
    PtyTracker(const PtyTracker &) = delete;
    PtyTracker &operator=(const PtyTracker &) = delete;

    // Opens the line (and makes the link) and starts playing. Throws std::system_error when the
    // pseudo-terminal cannot be opened, and std::runtime_error when the link path is taken by
    // something that is not a symbolic link.
    void start();
    // Stops, closes the line and removes the link if it still points to this line.
    void stop();

    // The slave side of the current line (it changes when the line is plugged in again).
    std::string devicePath() const;
    const std::string &linkPath() const { return m_options.linkPath; }

    template <typename F> decltype(auto) withDevice(F &&f)
    {
        std::lock_guard lock(m_deviceMutex);
        return f(m_device);
    }

    // Pulls the cable once more commands have come in (counting from now).
    void scheduleUnplug(int moreCommands);
    int commandsReceived() const;
    bool waitForCommands(int count, std::chrono::milliseconds timeout) const;
    std::vector<std::string> receivedCommands() const; // the most recent ones, oldest first
    std::vector<std::string> sentLines() const;        // likewise, every line sent, noise too
    // 1 once started, one more each time the line is plugged in again after an unplug.
    int lineGeneration() const;
    bool waitForLineGeneration(int generation, std::chrono::milliseconds timeout) const;
    // Seconds since construction: the device model's clock.
    double now() const;

private:
    using Clock = std::chrono::steady_clock;

    void run();
    // The next recorded report at or after `from` (device seconds) becomes the one due.
    void scheduleReplay(double from);
    void openLine();
    void closeLine();
    void makeLink(const std::string &target);
    void removeLink();
    void handleBytes(const char *data, std::size_t size);
    void handleCommand(const std::string &line);
    void send(const std::vector<std::string> &lines);
    // A line as it goes out: a status report perhaps damaged on the way.
    std::string onTheWire(const std::string &line);
    std::string expandNoise(const std::string &line);
    void transmit(const std::string &bytes);
    bool writeAll(const char *data, std::size_t size);
    void flushStaleOutput();
    void waitForDrain();
    bool sleepFor(Clock::duration duration); // false when asked to stop
    bool stopRequested() const { return m_stop.load(); }

    SimTracker m_device;
    mutable std::mutex m_deviceMutex;
    Options m_options;
    const Clock::time_point m_started = Clock::now();
    std::mt19937 m_random;

    // Touched by the worker thread only (and by start/stop while it is not running).
    int m_master = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::string m_partial;
    bool m_overlong = false;
    bool m_clientPresent = false;
    bool m_unplugged = false;
    std::atomic<int> m_unplugAt{0}; // command count that pulls the cable; 0: never
    std::string m_linkTarget;
    Clock::time_point m_replugAt;
    Clock::time_point m_nextReport;
    bool m_replaying = false; // the unit's own reports follow its recording
    double m_replayDue = 0;   // device time of the recorded report due at m_nextReport
    Clock::time_point m_lineFreeAt;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_stateMutex;
    mutable std::condition_variable m_changed;
    std::string m_path;
    int m_commands = 0;
    int m_generation = 0;
    std::deque<std::string> m_received;
    std::deque<std::string> m_sent;
    std::size_t m_nextNoise = 0;
    int m_reportsSent = 0;
    std::size_t m_nextDamage = 0;
};

} // namespace quorvel::sim

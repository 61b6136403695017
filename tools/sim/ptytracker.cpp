#include "ptytracker.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace quorvel::sim {

namespace {

constexpr std::size_t MaxCommandLength = 4096;
constexpr std::size_t ReceivedKept = 1000;
constexpr std::chrono::milliseconds IdleTick{50};
// With nobody on the line the master reports a hang-up at once; look again after this long.
constexpr std::chrono::milliseconds NoClientTick{10};
// Output that the far end does not take within this time is lost, as on a real line.
constexpr std::chrono::milliseconds WriteStall{1000};
constexpr std::chrono::milliseconds DrainLimit{200};

[[noreturn]] void throwErrno(const char *what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

timespec toTimespec(std::chrono::nanoseconds d)
{
    if (d.count() < 0)
        d = std::chrono::nanoseconds(0);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((d - seconds).count())};
}

int openSlave(const std::string &path)
{
    return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

} // namespace

PtyTracker::PtyTracker(SimTracker device, Options options)
    : m_device(std::move(device)), m_options(std::move(options)),
      m_random(m_options.seed ? m_options.seed : std::random_device()()),
      m_unplugAt(m_options.unplugAfter)
{
}

PtyTracker::~PtyTracker()
{
    stop();
}

double PtyTracker::now() const
{
    return std::chrono::duration<double>(Clock::now() - m_started).count();
}

void PtyTracker::start()
{
    if (m_thread.joinable())
        return;
    if (!m_options.linkPath.empty()) {
        struct stat info;
        if (::lstat(m_options.linkPath.c_str(), &info) == 0 && !S_ISLNK(info.st_mode))
            throw std::runtime_error(m_options.linkPath + " existe e não é um link simbólico");
    }
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0)
        throwErrno("pipe2");
    m_wakeRead = pipeEnds[0];
    m_wakeWrite = pipeEnds[1];
    m_stop = false;
    try {
        openLine();
    } catch (...) {
        stop();
        throw;
    }
    m_nextReport = Clock::now() + m_options.reportEvery;
    {
        std::lock_guard lock(m_deviceMutex);
        // A recording paces the unit's own reports unless a period is asked for.
        m_replaying = m_options.reportEvery.count() == 0 && m_device.replaysReports();
    }
    if (m_replaying)
        scheduleReplay(now());
    m_thread = std::thread([this] { run(); });
}

void PtyTracker::scheduleReplay(double from)
{
    {
        std::lock_guard lock(m_deviceMutex);
        m_replayDue = m_device.nextRecordedReportAt(from);
    }
    m_nextReport = m_started + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(m_replayDue));
}

void PtyTracker::stop()
{
    m_stop = true;
    if (m_wakeWrite >= 0) {
        const char wake = 'x';
        [[maybe_unused]] const auto written = ::write(m_wakeWrite, &wake, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    closeLine();
    removeLink();
    for (int *fd : {&m_wakeRead, &m_wakeWrite})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

std::string PtyTracker::devicePath() const
{
    std::lock_guard lock(m_stateMutex);
    return m_path;
}

void PtyTracker::scheduleUnplug(int moreCommands)
{
    m_unplugAt = commandsReceived() + moreCommands;
}

int PtyTracker::commandsReceived() const
{
    std::lock_guard lock(m_stateMutex);
    return m_commands;
}

bool PtyTracker::waitForCommands(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_stateMutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_commands >= count; });
}

std::vector<std::string> PtyTracker::receivedCommands() const
{
    std::lock_guard lock(m_stateMutex);
    return {m_received.begin(), m_received.end()};
}

std::vector<std::string> PtyTracker::sentLines() const
{
    std::lock_guard lock(m_stateMutex);
    return {m_sent.begin(), m_sent.end()};
}

int PtyTracker::lineGeneration() const
{
    std::lock_guard lock(m_stateMutex);
    return m_generation;
}

bool PtyTracker::waitForLineGeneration(int generation, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_stateMutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_generation >= generation; });
}

void PtyTracker::openLine()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0)
        throwErrno("posix_openpt");
    char name[256];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        const int error = errno;
        ::close(master);
        throw std::system_error(error, std::generic_category(), "pseudo-terminal");
    }
    // Terminal settings made on the master apply to the slave: raw, so that a client that does not
    // set the line up itself sees the bytes exactly as sent (no echo, no CR to LF).
    termios settings{};
    if (::tcgetattr(master, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::cfsetispeed(&settings, B9600);
        ::cfsetospeed(&settings, B9600);
        ::tcsetattr(master, TCSANOW, &settings);
    }
    // Opened and closed once, the slave reads as hung up on the master until a client opens it,
    // which is how the server knows that nobody is listening.
    const int slave = openSlave(name);
    if (slave >= 0)
        ::close(slave);

    m_master = master;
    m_partial.clear();
    m_overlong = false;
    m_clientPresent = false;
    {
        std::lock_guard lock(m_stateMutex);
        m_path = name;
        ++m_generation;
    }
    if (!m_options.linkPath.empty())
        makeLink(name);
    m_changed.notify_all();
}

void PtyTracker::closeLine()
{
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

void PtyTracker::removeLink()
{
    if (m_linkTarget.empty())
        return;
    char target[4096];
    const ssize_t length = ::readlink(m_options.linkPath.c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == m_linkTarget)
        ::unlink(m_options.linkPath.c_str());
    m_linkTarget.clear();
}

void PtyTracker::makeLink(const std::string &target)
{
    // A new link put in place by rename, so that the path never points nowhere in between.
    const std::string temporary = m_options.linkPath + ".novo";
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0)
        throwErrno("symlink");
    if (::rename(temporary.c_str(), m_options.linkPath.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), "rename");
    }
    m_linkTarget = target;
}

void PtyTracker::run()
{
    char buffer[512];
    while (!stopRequested()) {
        if (m_unplugged) {
            const auto now = Clock::now();
            if (now < m_replugAt) {
                sleepFor(std::min<Clock::duration>(m_replugAt - now, IdleTick));
                continue;
            }
            try {
                openLine();
                m_unplugged = false;
            } catch (const std::exception &e) {
                std::fprintf(stderr, "quorvel-sim: %s\n", e.what());
                m_replugAt = Clock::now() + std::chrono::seconds(1);
            }
            continue;
        }

        const bool ownReports = m_options.reportEvery.count() > 0 || m_replaying;
        Clock::duration timeout = IdleTick;
        if (ownReports)
            timeout = std::clamp<Clock::duration>(m_nextReport - Clock::now(),
                                                  Clock::duration::zero(), timeout);
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        const timespec ts = toTimespec(timeout);
        if (::ppoll(fds, 2, &ts, nullptr) < 0 && errno != EINTR)
            break;
        if (stopRequested())
            break;

        // A hang-up on the master means that no client has the slave open.
        const bool nobodyThere = fds[0].revents & POLLHUP;
        if (!nobodyThere)
            m_clientPresent = true;
        if (fds[0].revents & POLLIN) {
            while (m_master >= 0) {
                const ssize_t n = ::read(m_master, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                handleBytes(buffer, static_cast<std::size_t>(n));
            }
        }
        if (m_master < 0)
            continue; // unplugged while handling a command
        if (nobodyThere) {
            if (m_clientPresent)
                flushStaleOutput();
            m_clientPresent = false;
            m_partial.clear();
            m_overlong = false;
            sleepFor(NoClientTick);
        }

        if (ownReports && Clock::now() >= m_nextReport) {
            // A recorded report goes out at its own moment: the recording picks it by that time.
            double t = m_replayDue;
            if (m_replaying) {
                // A moment late, the next report keeps its place; after a long stall the
                // recording goes on from now rather than in a burst.
                const double next = m_replayDue + 1e-6;
                scheduleReplay(now() - next > 1.0 ? now() : next);
            } else {
                m_nextReport += m_options.reportEvery;
                if (m_nextReport <= Clock::now())
                    m_nextReport = Clock::now() + m_options.reportEvery;
            }
            if (m_clientPresent) {
                std::string report;
                {
                    std::lock_guard lock(m_deviceMutex);
                    if (!m_replaying)
                        t = now();
                    if (!m_device.isSilent(t))
                        report = m_device.statusReport(t);
                }
                if (!report.empty())
                    send({report});
            }
        }
    }
}

void PtyTracker::handleBytes(const char *data, std::size_t size)
{
    for (std::size_t i = 0; i < size && m_master >= 0; ++i) {
        const char c = data[i];
        if (c == '\r') {
            if (!m_partial.empty() && !m_overlong)
                handleCommand(m_partial);
            m_partial.clear();
            m_overlong = false;
        } else if (c != '\n') {
            if (m_partial.size() < MaxCommandLength)
                m_partial += c;
            else
                m_overlong = true; // no command is that long; drop it whole
        }
    }
}

void PtyTracker::handleCommand(const std::string &line)
{
    std::vector<std::string> answers;
    std::chrono::milliseconds delay;
    std::string lineEnd;
    {
        std::lock_guard lock(m_deviceMutex);
        answers = m_device.handleCommand(line, now());
        delay = m_device.dialect().answerDelay;
        lineEnd = m_device.dialect().lineEnd;
    }
    // A slow unit: what comes in meanwhile waits in the line's buffer, as on a real port.
    if (!answers.empty() && delay.count() > 0 && !sleepFor(delay))
        return;
    if (!answers.empty() && !m_options.noise.empty()) {
        answers.insert(answers.begin(),
                       expandNoise(m_options.noise[m_nextNoise % m_options.noise.size()]));
        ++m_nextNoise;
    }
    if (!answers.empty() && m_options.reportAcrossAnswers.count() > 0) {
        // The answer and the start of a report in one write; the rest of the report later, while
        // the client may already be sending its next command.
        std::string report;
        {
            std::lock_guard lock(m_deviceMutex);
            report = m_device.statusReport(now());
        }
        std::string bytes;
        for (const std::string &line : answers)
            bytes += onTheWire(line) + lineEnd;
        report = onTheWire(report);
        const std::size_t cut = std::min<std::size_t>(report.size() / 2, 24);
        {
            std::lock_guard lock(m_stateMutex);
            for (const std::string &line : answers)
                m_sent.push_back(line);
            m_sent.push_back(report);
            while (m_sent.size() > ReceivedKept)
                m_sent.pop_front();
        }
        transmit(bytes + report.substr(0, cut));
        if (sleepFor(m_options.reportAcrossAnswers))
            transmit(report.substr(cut) + lineEnd);
    } else {
        send(answers);
    }
    int commands;
    {
        std::lock_guard lock(m_stateMutex);
        commands = ++m_commands;
        m_received.push_back(line);
        if (m_received.size() > ReceivedKept)
            m_received.pop_front();
    }
    m_changed.notify_all();

    const int unplugAt = m_unplugAt.load();
    const bool matched = !m_options.unplugOn.empty() && line.rfind(m_options.unplugOn, 0) == 0;
    if (matched)
        m_options.unplugOn.clear(); // once
    if (matched || (unplugAt > 0 && commands >= unplugAt)) {
        // The answer is let through first; then the cable comes out.
        m_unplugAt = 0;
        waitForDrain();
        closeLine();
        // Like a device node that goes with its adapter: the freed pseudo-terminal number may be
        // given to another line meanwhile, and the link must not lead there.
        removeLink();
        m_unplugged = true;
        m_replugAt = Clock::now() + m_options.replugDelay;
    }
}

void PtyTracker::send(const std::vector<std::string> &lines)
{
    {
        std::lock_guard lock(m_stateMutex);
        for (const std::string &line : lines) {
            m_sent.push_back(line);
            if (m_sent.size() > ReceivedKept)
                m_sent.pop_front();
        }
    }
    std::string lineEnd;
    {
        std::lock_guard lock(m_deviceMutex);
        lineEnd = m_device.dialect().lineEnd;
    }
    std::string bytes;
    for (const std::string &line : lines)
        bytes += onTheWire(line) + lineEnd;
    transmit(bytes);
}

std::string PtyTracker::expandNoise(const std::string &line)
{
    std::string out = line;
    const auto replace = [&out](const std::string &what, const std::string &with) {
        for (std::size_t at = out.find(what); at != std::string::npos;
             at = out.find(what, at + with.size()))
            out.replace(at, what.size(), with);
    };
    std::lock_guard lock(m_deviceMutex);
    if (out.find("{report}") != std::string::npos)
        replace("{report}", m_device.statusReport(now()));
    replace("{esn}", m_device.esn());
    return out;
}

std::string PtyTracker::onTheWire(const std::string &line)
{
    if (m_options.damage.empty() || line.rfind("RES;STT;", 0) != 0)
        return line;
    if (++m_reportsSent % std::max(1, m_options.damageEvery) != 0)
        return line;
    const std::string &kind = m_options.damage[m_nextDamage++ % m_options.damage.size()];
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        const std::size_t end = line.find(';', start);
        fields.push_back(line.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    const auto join = [&fields] {
        std::string out;
        for (std::size_t i = 0; i < fields.size(); ++i)
            out += (i ? ";" : "") + fields[i];
        return out;
    };
    // A different byte of the map each time, as damage on a line would be.
    const auto mapByte = [&](char c) {
        if (fields.size() > 3 && !fields[3].empty())
            fields[3][m_nextDamage % fields[3].size()] = c;
        return join();
    };
    if (kind == "missing-field" && fields.size() > 5) {
        fields.erase(fields.begin() + 5);
        return join();
    }
    if (kind == "stray-separator" && fields.size() > 5) {
        fields.insert(fields.begin() + 5, "");
        return join();
    }
    if (kind == "line-end-inside")
        return line.substr(0, line.size() / 2) + "\r\n" + line.substr(line.size() / 2);
    if (kind == "cut-short")
        return line.substr(0, line.size() / 2);
    if (kind == "map-not-hex")
        return mapByte('G');
    if (kind == "map-nul")
        return mapByte('\0');
    if (kind == "map-ff")
        return mapByte('\xFF');
    return line;
}

void PtyTracker::transmit(const std::string &bytes)
{
    std::uniform_int_distribution<std::size_t> pieceSize(1, 12);
    std::uniform_int_distribution<int> gapMicros(500, 4000);

    if (m_options.baud <= 0) {
        std::size_t offset = 0;
        while (offset < bytes.size() && m_master >= 0) {
            const std::size_t size = m_options.chunked
                                         ? std::min(bytes.size() - offset, pieceSize(m_random))
                                         : bytes.size() - offset;
            if (!writeAll(bytes.data() + offset, size))
                return;
            offset += size;
            if (m_options.chunked && offset < bytes.size() &&
                !sleepFor(std::chrono::microseconds(gapMicros(m_random))))
                return;
        }
        return;
    }

    // An absolute schedule: each byte is due when its last bit has gone over the line, counted
    // from the first character of the burst (or from the end of the one before, if the line is
    // still busy). A late wake-up sends everything due at once, so oversleeps never add up.
    const auto charTime = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(10.0 / m_options.baud));
    std::vector<Clock::time_point> due(bytes.size());
    Clock::time_point at = std::max(Clock::now(), m_lineFreeAt);
    for (std::size_t offset = 0; offset < bytes.size();) {
        const std::size_t size = m_options.chunked
                                     ? std::min(bytes.size() - offset, pieceSize(m_random))
                                     : std::size_t{1};
        at += charTime * static_cast<int>(size);
        // A piece arrives whole, when its last character is over.
        std::fill(due.begin() + static_cast<std::ptrdiff_t>(offset),
                  due.begin() + static_cast<std::ptrdiff_t>(offset + size), at);
        offset += size;
        if (m_options.chunked && offset < bytes.size())
            at += std::chrono::microseconds(gapMicros(m_random));
    }
    m_lineFreeAt = at;

    std::size_t offset = 0;
    while (offset < bytes.size() && m_master >= 0) {
        const Clock::time_point now = Clock::now();
        std::size_t end = offset;
        while (end < bytes.size() && due[end] <= now)
            ++end;
        if (end == offset) {
            if (!sleepFor(due[offset] - now))
                return;
            continue;
        }
        if (!writeAll(bytes.data() + offset, end - offset))
            return;
        offset = end;
    }
}

bool PtyTracker::writeAll(const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(m_master, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        pollfd fds[2] = {{m_master, POLLOUT, 0}, {m_wakeRead, POLLIN, 0}};
        const timespec ts = toTimespec(WriteStall);
        if (::ppoll(fds, 2, &ts, nullptr) <= 0 || stopRequested() || !(fds[0].revents & POLLOUT))
            return false;
    }
    return true;
}

void PtyTracker::flushStaleOutput()
{
    // What the client that went away did not read would otherwise greet the next one.
    const int slave = openSlave(m_path);
    if (slave >= 0) {
        ::tcflush(slave, TCIFLUSH);
        ::close(slave);
    }
}

void PtyTracker::waitForDrain()
{
    if (!m_clientPresent)
        return;
    const int slave = openSlave(m_path);
    if (slave < 0)
        return;
    // Polling the slave first moves what is still on its way into the input queue, so that an
    // empty queue really means the client has read everything.
    const auto deadline = Clock::now() + DrainLimit;
    while (Clock::now() < deadline) {
        pollfd p{slave, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
            break;
        if (!sleepFor(std::chrono::milliseconds(2)))
            break;
    }
    ::close(slave);
}

bool PtyTracker::sleepFor(Clock::duration duration)
{
    if (duration > Clock::duration::zero() && !stopRequested()) {
        pollfd wake{m_wakeRead, POLLIN, 0};
        const timespec ts = toTimespec(duration);
        ::ppoll(&wake, 1, &ts, nullptr);
    }
    return !stopRequested();
}

} // namespace quorvel::sim

/*
 * Drives PtyTracker, which serves a SimTracker on a pseudo-terminal, through a plain POSIX client.
 * The tests cover symlinked device paths, CR-terminated commands answered in order, chunked and
 * baud-paced output, dialect line ends, answer delays, unplug and replug, periodic and recorded
 * reports, reboot silence, and link-path safety. Client opens the device non-blocking and reads
 * with poll against a deadline, so a wrong or missing answer ends as a short or empty string
 * instead of a hang. Each test sets Options, builds a tracker from a fresh unit(), and calls
 * start() before opening the device or link path.
 */
#include "ptytracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using quorvel::sim::PtyTracker;
using quorvel::sim::SimTracker;

namespace {

using Clock = std::chrono::steady_clock;

// The program's end of the line, with nothing but POSIX calls.
class Client
{
public:
    // O_NONBLOCK makes reads return EAGAIN instead of blocking, and O_NOCTTY keeps the terminal
    // from becoming the process's controlling one; a failed open leaves -1, which isOpen reports.
    explicit Client(const std::string &path)
        : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~Client() { close(); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Resetting to -1 makes a second close, or the destructor after an explicit close, do nothing.
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    void send(std::string_view text) const
    {
        // Partial writes are resumed from where they stopped; EAGAIN or a zero return retries at
        // once, and any other error drops the rest silently.
        while (!text.empty()) {
            const ssize_t n = ::write(m_fd, text.data(), text.size());
            if (n > 0)
                text.remove_prefix(static_cast<std::size_t>(n));
            else if (n < 0 && errno != EAGAIN)
                return;
        }
    }

    // Reads until `lines` line ends (CR LF) have arrived or the time is up.
    std::string readLines(int lines, std::chrono::milliseconds timeout = 2s)
    {
        std::string data;
        const auto deadline = Clock::now() + timeout;
        // The whole buffer is recounted on each pass; the loop also stops early once readSome
        // reports end of file or a read error.
        while (countLines(data) < lines && Clock::now() < deadline)
            if (!readSome(data, deadline))
                break;
        return data;
    }

    // Everything that arrives within the given time.
    std::string readFor(std::chrono::milliseconds duration)
    {
        std::string data;
        const auto deadline = Clock::now() + duration;
        // Unlike readLines, this keeps reading until the deadline even after data has arrived, so
        // it also proves silence.
        while (Clock::now() < deadline)
            if (!readSome(data, deadline))
                break;
        return data;
    }

    // True when the line goes away (hang-up, or a read that ends or fails) within the time.
    bool waitForHangUp(std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        std::string ignored;
        while (Clock::now() < deadline) {
            pollfd p{m_fd, POLLIN, 0};
            const int remaining = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count());
            // A timeout or poll error just loops, and the deadline check ends the wait.
            if (::poll(&p, 1, std::max(remaining, 0)) <= 0)
                continue;
            if (p.revents & (POLLHUP | POLLERR))
                return true;
            char buffer[256];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            // End of file or EIO on read means the other side has gone; any data that was read is
            // thrown away.
            if (n == 0 || (n < 0 && errno == EIO))
                return true;
        }
        return false;
    }

    // Reads until `size` bytes have arrived or the time is up.
    std::string readBytes(std::size_t size, std::chrono::milliseconds timeout = 2s)
    {
        std::string data;
        const auto deadline = Clock::now() + timeout;
        while (data.size() < size && Clock::now() < deadline)
            if (!readSome(data, deadline))
                break;
        return data;
    }

    int reads() const { return m_reads; }

private:
    // Counts only CR LF pairs, so a lone CR or LF is not counted; restarting the search two past
    // each match counts "\r\n\r\n" as 2.
    static int countLines(const std::string &data)
    {
        int count = 0;
        for (std::size_t at = data.find("\r\n"); at != std::string::npos;
             at = data.find("\r\n", at + 2))
            ++count;
        return count;
    }

    // Returns true to keep reading after a poll timeout or error, data, or EAGAIN; it returns
    // false only for end of file or another read error.
    bool readSome(std::string &data, Clock::time_point deadline)
    {
        pollfd p{m_fd, POLLIN, 0};
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The remaining time is clamped at zero, so past the deadline it polls without waiting.
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(remaining.count(), 0))) <= 0)
            return true;
        char buffer[512];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, static_cast<std::size_t>(n));
            // Counts only reads that brought data, which lets the chunked test tell pieces from
            // whole lines.
            ++m_reads;
            return true;
        }
        return n < 0 && errno == EAGAIN;
    }

    int m_fd;
    int m_reads = 0;
};

std::string linkTarget(const std::string &link)
{
    std::error_code error;
    // The error_code overload does not throw, so a missing or non-symlink path yields an empty
    // string.
    return std::filesystem::read_symlink(link, error).string();
}

class PtyTrackerTest : public ::testing::Test
{
protected:
    std::string scratchPath(const std::string &name) const
    {
        // The process id keeps parallel test runs from sharing a link path.
        return (std::filesystem::temp_directory_path() /
                ("quorvel-sim-test-" + std::to_string(::getpid()) + "-" + name))
            .string();
    }
    // Answers below carry 123, the unit's second argument, as its id.
    static SimTracker unit() { return SimTracker("KV4820", "123", "1.03"); }
};

TEST_F(PtyTrackerTest, AnswersCommandsWithCrLfAndKeepsTheDeviceState)
{
    PtyTracker::Options options;
    options.linkPath = scratchPath("plain");
    PtyTracker tracker(unit(), options);
    tracker.start();
    ASSERT_EQ(linkTarget(options.linkPath), tracker.devicePath());

    Client client(options.linkPath);
    ASSERT_TRUE(client.isOpen());
    client.send("AT^$PSTRdy\r");
    EXPECT_EQ(client.readLines(1), "$PST;Rdy\r\n");

    // A line feed after the CR is ignored; two commands in one write are answered in order.
    client.send("AT^$PSTVer;2739\r\nAT^CMD;;03;04;01\rAT^PRG;;10;80#000001;82#000001\r");
    EXPECT_EQ(client.readLines(3), "$PST;Ver;KV4820_1.03\r\nRES;123;03;04;01;1.03\r\n"
                                   "PRG;123;OK;10;80#000001;82#000001\r\n");
    // Four commands so far: the Rdy plus the three in the last write; the PRG has changed the
    // device's report map, read safely through withDevice.
    ASSERT_TRUE(tracker.waitForCommands(4, 1s));
    EXPECT_EQ(tracker.withDevice([](SimTracker &d) { return d.reportMap(); }), 0x000001u);
    // Commands are stored without their terminating CR.
    EXPECT_EQ(tracker.receivedCommands().back(), "AT^PRG;;10;80#000001;82#000001");

    // Garbage is not answered and does not disturb the next command.
    client.send("\r\r~~~\rAT^$PSTRdy\r");
    EXPECT_EQ(client.readLines(1), "$PST;Rdy\r\n");

    tracker.stop();
    // stop() removes the link it created.
    EXPECT_FALSE(std::filesystem::is_symlink(options.linkPath));
}

TEST_F(PtyTrackerTest, ChunkedAnswersArriveInPiecesButByteForByte)
{
    PtyTracker::Options options;
    options.chunked = true;
    options.seed = 7;
    PtyTracker tracker(unit(), options);
    tracker.start();
    Client client(tracker.devicePath());
    ASSERT_TRUE(client.isOpen());

    SimTracker reference = unit();
    const std::string commands[] = {
        "AT^CMD;;06;02", "AT^REQ;;53;00,01,02,03,04,05,06,07,08,09,10,11,12,13,14,15,16,17,18,19",
        "AT^CMD;;05;07"};
    std::string expected, sent;
    for (const std::string &command : commands) {
        // A separate reference unit builds the expected text by calling handleCommand directly,
        // without the terminal.
        expected += reference.handleCommand(command, 0)[0] + "\r\n";
        sent += command + "\r";
    }
    client.send(sent);
    EXPECT_EQ(client.readLines(3), expected);
    EXPECT_GT(client.reads(), 3); // more reads than lines: the answers came in pieces
}

TEST_F(PtyTrackerTest, BaudPacesTheOutput)
{
    PtyTracker::Options options;
    options.baud = 9600;
    PtyTracker tracker(unit(), options);
    tracker.start();
    Client client(tracker.devicePath());
    ASSERT_TRUE(client.isOpen());

    const std::string answer = SimTracker(unit()).handleCommand("AT^CMD;;06;02", 0)[0] + "\r\n";
    const auto started = Clock::now();
    client.send("AT^CMD;;06;02\r");
    EXPECT_EQ(client.readLines(1), answer);
    // 10 bits a character: the line cannot deliver it sooner than this.
    const auto lineTime = std::chrono::duration<double>(answer.size() * 10.0 / 9600);
    EXPECT_GE(Clock::now() - started, lineTime * 0.95);
}

TEST_F(PtyTrackerTest, LinesEndAsTheUnitEndsThem)
{
    // Each pass builds and destroys its own tracker, so one dialect never leaks into the next.
    for (const std::string end : {"\r", "\n", "\r\n"}) {
        SimTracker device = unit();
        SimTracker::Dialect dialect;
        dialect.lineEnd = end;
        dialect.trailingSeparator = true;
        device.setDialect(dialect);
        PtyTracker::Options options;
        options.reportAcrossAnswers = 50ms; // the report finished later ends the same way
        PtyTracker tracker(std::move(device), options);
        tracker.start();
        Client client(tracker.devicePath());
        ASSERT_TRUE(client.isOpen());
        client.send("AT^$PSTRdy\rAT^PRG;;11;45#0A\r");
        ASSERT_TRUE(tracker.waitForCommands(2, 2s));
        // sentLines holds four lines without their ends; the trailing separator shows as the final
        // ";" of the PRG answer.
        const std::vector<std::string> sent = tracker.sentLines();
        ASSERT_EQ(sent.size(), 4u);
        EXPECT_EQ(sent[0], "$PST;Rdy");
        EXPECT_EQ(sent[2], "PRG;123;OK;11;45#0A;");
        std::string expected;
        for (const std::string &line : sent)
            expected += line + end;
        // Reading exactly the expected byte count and then 100 ms of silence shows that no extra
        // line-end bytes follow, such as an LF after a CR.
        EXPECT_EQ(client.readBytes(expected.size()), expected);
        EXPECT_EQ(client.readFor(100ms), "");
    }
}

TEST_F(PtyTrackerTest, SlowUnitAnswersLateAndInOrder)
{
    SimTracker device = unit();
    SimTracker::Dialect dialect;
    dialect.answerDelay = 300ms;
    device.setDialect(dialect);
    PtyTracker tracker(std::move(device));
    tracker.start();
    Client client(tracker.devicePath());
    ASSERT_TRUE(client.isOpen());

    const auto started = Clock::now();
    // The second command comes in while the unit is still on the first.
    client.send("AT^$PSTRdy\r");
    std::this_thread::sleep_for(100ms);
    client.send("AT^CMD;;03;04;01\r");
    EXPECT_EQ(client.readLines(1), "$PST;Rdy\r\n");
    // Sent at 100 ms while the first answer is still pending, the second command waits until that
    // answer is out.
    EXPECT_GE(Clock::now() - started, 300ms);
    // Each answer waits its own time after the one before.
    EXPECT_EQ(client.readLines(1), "RES;123;03;04;01;1.03\r\n");
    // 600 ms rather than 400 ms shows that the delays queue one after another instead of
    // overlapping.
    EXPECT_GE(Clock::now() - started, 600ms);
}

TEST_F(PtyTrackerTest, UnplugHangsUpAndPlugsInANewLineUnderTheSameLink)
{
    PtyTracker::Options options;
    options.linkPath = scratchPath("unplug");
    // The line hangs up after the second command has been answered and comes back 200 ms later.
    options.unplugAfter = 2;
    options.replugDelay = 200ms;
    PtyTracker tracker(unit(), options);
    tracker.start();
    const std::string firstPath = tracker.devicePath();

    Client client(options.linkPath);
    ASSERT_TRUE(client.isOpen());
    client.send("AT^$PSTRdy\r");
    EXPECT_EQ(client.readLines(1), "$PST;Rdy\r\n");
    client.send("AT^CMD;;03;04;01\r");
    // The answer to the last command still comes through; then the line goes.
    EXPECT_EQ(client.readLines(1), "RES;123;03;04;01;1.03\r\n");
    EXPECT_TRUE(client.waitForHangUp(2s));
    // Gone from the system, like an adapter pulled out.
    EXPECT_FALSE(Client(firstPath).isOpen());

    // The generation counts lines created; 2 is the line that was plugged back in.
    ASSERT_TRUE(tracker.waitForLineGeneration(2, 3s));
    // The old line, still held open here, stays dead; the link leads to the new one.
    const std::string secondPath = tracker.devicePath();
    EXPECT_NE(secondPath, firstPath);
    EXPECT_EQ(linkTarget(options.linkPath), secondPath);
    EXPECT_TRUE(client.waitForHangUp(100ms));
    // Closing the dead descriptor here means the next open goes through the link to the new line
    // only.
    client.close();

    Client again(options.linkPath);
    ASSERT_TRUE(again.isOpen());
    again.send("AT^$PSTRdy\r");
    EXPECT_EQ(again.readLines(1), "$PST;Rdy\r\n");
    // Once only.
    again.send("AT^$PSTRdy\rAT^$PSTRdy\r");
    EXPECT_EQ(again.readLines(2), "$PST;Rdy\r\n$PST;Rdy\r\n");
    EXPECT_EQ(tracker.lineGeneration(), 2);
}

TEST_F(PtyTrackerTest, OwnReportsGoOnlyToAClientThatIsThere)
{
    PtyTracker::Options options;
    // About six reports fall due during the 650 ms sleep, before any client opens the line.
    options.reportEvery = 100ms;
    PtyTracker tracker(unit(), options);
    tracker.start();

    // Reports due while nobody listens are lost, as on a real line.
    std::this_thread::sleep_for(650ms);
    Client client(tracker.devicePath());
    ASSERT_TRUE(client.isOpen());
    const std::string first = client.readFor(30ms);
    // At most one line may be in flight when the client opens; a backlog of the earlier reports
    // would show up as several.
    EXPECT_LE(std::count(first.begin(), first.end(), '\n'), 1) << first;

    const std::string reports = client.readLines(3, 2s);
    std::size_t count = 0;
    // Stepping one past each match keeps the search moving, and counts each report prefix once.
    for (std::size_t at = 0; (at = reports.find("RES;STT;123;FFFFFF;", at)) != std::string::npos;
         ++at)
        ++count;
    EXPECT_GE(count, 2u) << reports;
}

// A recording plays its reports on its own, in order, with the recorded gaps, looped.
TEST_F(PtyTrackerTest, RecordedReportsKeepTheirOrderAndPace)
{
    SimTracker device = unit();
    // Gaps of 300 ms and 50 ms; the loop starts again one mean gap (175 ms) after the last.
    device.setRecordedReports(
        {{10.0, "RES;STT;9;A"}, {10.3, "RES;STT;9;B"}, {10.35, "RES;STT;9;C"}});
    PtyTracker tracker(std::move(device));
    tracker.start();
    Client client(tracker.devicePath());
    ASSERT_TRUE(client.isOpen());

    std::vector<std::pair<char, Clock::time_point>> got;
    std::string pending;
    // One loop takes 300 + 50 + 175 = 525 ms, so 1600 ms covers about three loops, well above the
    // five reports required.
    const auto deadline = Clock::now() + 1600ms;
    while (Clock::now() < deadline) {
        // The short read timeout stamps lines soon after they arrive, and pending keeps any
        // partial line for the next pass.
        pending += client.readLines(1, 100ms);
        for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 2);
            ASSERT_TRUE(line.starts_with("RES;STT;123;")) << line;
            got.emplace_back(line.back(), Clock::now());
        }
    }
    ASSERT_GE(got.size(), 5u);
    for (std::size_t i = 1; i < got.size(); ++i) {
        const char expected =
            got[i - 1].first == 'C' ? 'A' : static_cast<char>(got[i - 1].first + 1);
        ASSERT_EQ(got[i].first, expected) << "report " << i;
        // The long gap stays longer than the short one.
        if (got[i].first == 'B') {
            // B follows the 300 ms gap, and the 200 ms bound leaves room for scheduling and read
            // timeouts.
            EXPECT_GE(got[i].second - got[i - 1].second, 200ms);
        }
    }
}

TEST_F(PtyTrackerTest, AnswersNotReadByAClientThatLeftAreNotHandedToTheNext)
{
    PtyTracker tracker(unit());
    tracker.start();
    {
        Client leaving(tracker.devicePath());
        ASSERT_TRUE(leaving.isOpen());
        leaving.send("AT^CMD;;06;02\r");
        // The client closes only after the command has arrived, so its answer is left unread when
        // it goes.
        ASSERT_TRUE(tracker.waitForCommands(1, 1s));
    }
    // This gives the tracker time to write the orphaned answer before the next client opens.
    std::this_thread::sleep_for(150ms);
    Client next(tracker.devicePath());
    ASSERT_TRUE(next.isOpen());
    EXPECT_EQ(next.readFor(50ms), "");
    next.send("AT^$PSTRdy\r");
    EXPECT_EQ(next.readLines(1), "$PST;Rdy\r\n");
}

TEST_F(PtyTrackerTest, RebootSilencesTheLineForTheRestartTime)
{
    SimTracker device = unit();
    device.setRestartTime(300ms);
    PtyTracker tracker(std::move(device));
    tracker.start();
    Client client(tracker.devicePath());
    client.send("AT^CMD;;03;03\r");
    // After this answer the line stays silent: a Rdy within 100 ms gets no reply, and one sent 400
    // ms in is answered.
    EXPECT_EQ(client.readLines(1), "RES;123;03;03\r\n");
    client.send("AT^$PSTRdy\r");
    EXPECT_EQ(client.readFor(100ms), "");
    std::this_thread::sleep_for(300ms);
    client.send("AT^$PSTRdy\r");
    EXPECT_EQ(client.readLines(1), "$PST;Rdy\r\n");
}

TEST_F(PtyTrackerTest, DoesNotReplaceAFileAtTheLinkPath)
{
    const std::string path = scratchPath("file");
    // A regular file at the link path must make start() throw std::runtime_error and be left with
    // its content intact.
    std::ofstream(path) << "keep";
    PtyTracker::Options options;
    options.linkPath = path;
    PtyTracker tracker(unit(), options);
    EXPECT_THROW(tracker.start(), std::runtime_error);
    std::ifstream in(path);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "keep");
    std::filesystem::remove(path);
}

} // namespace

// The line channel between the port and the session: lines handed out in order, the fallback for
// a line that never ends, and the discard rule that decides from the dropped bytes whether a line
// was cut and its rest must be dropped too.
#include <gtest/gtest.h>

#include "harness.h"
#include "serial/linechannel.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakePort;
using testing::FakeTimer;

struct ChannelTest : ::testing::Test
{
    FakeClock clock;
    FakeTimer lineTimer{clock};
    FakePort port;
    LineChannel channel{port, lineTimer, clock};

    LineChannel::Arrival arrive(const std::string &bytes)
    {
        port.incoming += bytes;
        return channel.receive();
    }

    // Every line handed out, with "(open)" after one the fallback took.
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        std::string line;
        bool ended = true;
        while (channel.nextLine(line, ended))
            out.push_back(ended ? line : line + " (open)");
        return out;
    }
};

TEST_F(ChannelTest, LinesComeOutInOrderAndAnOpenOneWaitsForTheFallback)
{
    EXPECT_FALSE(channel.receive().bytes);
    const LineChannel::Arrival a = arrive("REP;1\r\nREP;2\rREP");
    EXPECT_TRUE(a.bytes);
    EXPECT_EQ(a.cutLines, 0);
    EXPECT_TRUE(channel.lineOpen());
    EXPECT_TRUE(lineTimer.isEnabled());
    EXPECT_EQ(lines(), (std::vector<std::string>{"REP;1", "REP;2"}));

    // Too early: the open line stays open and the fallback runs again.
    clock.advance(LineAssembler::Fallback - 1ms);
    channel.lineTimedOut();
    EXPECT_FALSE(channel.hasPendingLine());
    EXPECT_TRUE(lineTimer.isEnabled());

    clock.advance(1ms);
    channel.lineTimedOut();
    EXPECT_FALSE(lineTimer.isEnabled());
    EXPECT_EQ(lines(), (std::vector<std::string>{"REP (open)"}));

    arrive("DONE\n");
    EXPECT_FALSE(lineTimer.isEnabled()); // no line open: nothing to fall back on
    EXPECT_EQ(lines(), (std::vector<std::string>{"DONE"}));
}

TEST_F(ChannelTest, ALineOverTheLimitIsCutAndCounted)
{
    const LineChannel::Arrival a =
        arrive(std::string(LineAssembler::MaxLineLength + 10, 'x') + "\r");
    EXPECT_EQ(a.cutLines, 1);
    const std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), LineAssembler::MaxLineLength);
}

TEST_F(ChannelTest, ADiscardDropsWhatWasNotHandledAndTheRestOfALineItCut)
{
    struct Case
    {
        const char *name;
        std::string held;    // received and assembled before the discard
        std::string dropped; // still in the port when the discard comes
        bool resync;
        std::string after; // what arrives after the discard
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // The dropped bytes end a line: nothing was cut, the next line is whole.
        {"dropped bytes end their line", "REP;1\rREP", ";2\r", true, "OK;3\r", {"OK;3"}},
        // The dropped bytes stop inside a line: its rest, when it comes, is dropped too.
        {"dropped bytes stop mid-line", "", "REP;1\rREP;2", true, ";tail\rOK;3\r", {"OK;3"}},
        // Nothing in the port, but a line was open: that line was cut.
        {"an open line is cut", "REP;1", "", true, ";tail\rOK;3\r", {"OK;3"}},
        // Without resync (closing, reconnecting) nothing after the discard is dropped.
        {"no resync", "REP;1", "", false, ";tail\rOK;3\r", {";tail", "OK;3"}},
        // Nothing open and nothing dropped: nothing to skip.
        {"nothing to cut", "REP;1\r", "", true, "OK;3\r", {"OK;3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        FakeTimer timer{clock};
        FakePort port;
        LineChannel ch{port, timer, clock};
        port.incoming = c.held;
        ch.receive();
        port.incoming = c.dropped;
        ch.discard(c.resync);
        EXPECT_FALSE(ch.hasPendingLine());
        EXPECT_FALSE(timer.isEnabled());
        EXPECT_EQ(port.discarded, c.dropped);
        port.incoming = c.after;
        ch.receive();
        std::vector<std::string> got;
        std::string line;
        bool ended = true;
        while (ch.nextLine(line, ended))
            got.push_back(line);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(ChannelTest, ACommandGoesOutAsLatin1WithItsCarriageReturn)
{
    EXPECT_TRUE(channel.send("AT^ÇÃO"));
    EXPECT_EQ(port.written, "AT^\xC7\xC3O\r");
    port.failWrites = true;
    EXPECT_FALSE(channel.send("AT"));
}

} // namespace
} // namespace quorvel

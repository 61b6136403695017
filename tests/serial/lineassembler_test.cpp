/*
 * Checks how LineAssembler turns timed chunks of bytes into lines. feed appends bytes stamped with
 * their arrival time, and hasLine and take hand out finished lines in order. takeStale hands over
 * an unterminated line once no byte has come for the fallback period. Lines over MaxLineLength are
 * cut and flagged, clear drops everything held, and skipToLineEnd discards bytes up to the next
 * terminator.
 */
#include <gtest/gtest.h>

#include "serial/lineassembler.h"

using namespace quorvel;
using std::chrono::milliseconds;

namespace {
// Drains every finished line in arrival order; a partial line stays in the assembler.
std::vector<std::string> linesOf(LineAssembler &a)
{
    std::vector<std::string> out;
    while (a.hasLine())
        out.push_back(a.take().text);
    return out;
}
} // namespace

TEST(LineAssembler, TerminatorsEndLines)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> reads;
        std::vector<std::string> lines;
    };
    // CR, LF and CR LF each end a line. An LF right after a CR, even in the next read, does not
    // make a second empty line, and spaces are kept.
    const Case cases[] = {
        {"CR LF", {"RES;1;03;04;x;1.2\r\n"}, {"RES;1;03;04;x;1.2"}},
        {"CR", {"A\rB\r"}, {"A", "B"}},
        {"LF", {"A\nB\n"}, {"A", "B"}},
        {"two answers in one read", {"A;1\r\nB;2\r\n"}, {"A;1", "B;2"}},
        {"answer split across reads", {"$PST;", "Ver;KV48", "20_1.03\r", "\n"},
         {"$PST;Ver;KV4820_1.03"}},
        {"CR LF split between reads", {"A\r", "\nB\r\n"}, {"A", "B"}},
        {"blank lines", {"\r\n  \r\n"}, {"", "  "}},
        {"no terminator yet", {"ABC"}, {}},
    };
    for (const auto &c : cases) {
        LineAssembler a;
        for (const auto &r : c.reads)
            a.feed(r, milliseconds(0));
        EXPECT_EQ(linesOf(a), c.lines) << c.name;
    }
}

TEST(LineAssembler, UnterminatedLineIsTakenAfterTheFallback)
{
    LineAssembler a;
    LineAssembler::Line line;
    a.feed("RES;S", milliseconds(1000));
    a.feed("TT", milliseconds(1200));
    // The last byte came at 1200, so at 1499 only 299 ms have passed; at 1500 a full 300 ms has.
    EXPECT_FALSE(a.takeStale(milliseconds(1499), line)); // counted from the last byte
    ASSERT_TRUE(a.takeStale(milliseconds(1500), line));
    EXPECT_EQ(line.text, "RES;STT");
    EXPECT_FALSE(a.hasPartial());
}

TEST(LineAssembler, LongLinesAreCutAndLatin1IsKept)
{
    LineAssembler a;
    a.feed(std::string(10000, 'x') + "\r\nnext\r\n", milliseconds(0));
    auto first = a.take();
    EXPECT_EQ(first.text.size(), LineAssembler::MaxLineLength);
    EXPECT_TRUE(first.truncated);
    EXPECT_EQ(a.take().text, "next");

    // The same line in pieces: cut at the same length, the rest dropped up to the line end.
    for (int i = 0; i < 10; ++i)
        a.feed(std::string(i == 4 ? 96 : 1000, 'y'), milliseconds(0));
    a.feed("z\r\nnext\r\n", milliseconds(0));
    first = a.take();
    EXPECT_EQ(first.text, std::string(LineAssembler::MaxLineLength, 'y'));
    EXPECT_TRUE(first.truncated);
    EXPECT_EQ(a.take().text, "next");

    a.feed(std::string("\x00\xFF\xE3", 3) + "\n", milliseconds(0));
    // The Latin-1 bytes 0xFF and 0xE3 come out in their UTF-8 forms, and the NUL is kept.
    EXPECT_EQ(a.take().text, std::string("\x00", 1) + "ÿã");
}

TEST(LineAssembler, ClearDropsEverythingNotYetTaken)
{
    LineAssembler a;
    a.feed("A\r\nB\r\nparti", milliseconds(0));
    a.clear();
    EXPECT_FALSE(a.hasLine());
    EXPECT_FALSE(a.hasPartial());
    a.feed("al\r\n", milliseconds(0));
    EXPECT_EQ(a.take().text, "al");
}

TEST(LineAssembler, SkipsTheRestOfALineWhoseStartWasDropped)
{
    LineAssembler a;
    a.skipToLineEnd();
    a.feed("FF;tail of a cut report", milliseconds(0));
    EXPECT_FALSE(a.hasPartial());
    a.feed("\r\nRES;next\r\n", milliseconds(0));
    // The terminator that ends the skipped part yields no empty line of its own.
    EXPECT_EQ(linesOf(a), std::vector<std::string>{"RES;next"});
}

/*
 * Drives the identification handshake through the Harness and checks the exact commands the
 * session sends in answer to each line from the unit. The whole-handshake test wakes the unit with
 * the poll tick and feeds, for two models, the answers from identificationAnswers. It then checks
 * the device fields, the model-dependent controls and the state flags. A parameterised suite feeds
 * one line after every handshake step has been asked, and checks the single reply, the poll timer,
 * and the status field. Other tests cover taking the model from the version answer and the poll
 * tick's counting.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "harness.h"
#include "protocol/lineformat.h"

using namespace quorvel;
using namespace quorvel::testing;
using Commands = std::vector<std::string>;

TEST(Identify, WholeHandshakeByTheBytesOnTheLine)
{
    for (const std::string model : {"KV4820", "KR41B"}) {
        Harness h;
        h.openPort();
        // The first 2000 ms tick sends the wake command.
        h.advance(Millis(2000));
        EXPECT_EQ(h.port.written, "AT^$PSTRdy\r"); // one CR, no LF
        h.port.written.clear();

        // Each answer draws exactly one command; the parameters are asked in two blocks, 00–19
        // without an id and 20–29 with one.
        const Commands expected = {
            "AT^$PSTVer;2739",
            "AT^$PSTGetCsv",
            "AT^CMD;;03;04;01",
            "AT^REQ;;53;00,01,02,03,04,05,06,07,08,09,10,11,12,13,14,15,16,17,18,19",
            "AT^REQ;2875213896;53;20,21,22,23,24,25,26,27,28,29",
            "AT^CMD;;03;01",
        };
        const auto answers = identificationAnswers(model, "987654");
        for (std::size_t i = 0; i < answers.size(); ++i) {
            h.receiveLine(answers[i]);
            EXPECT_EQ(h.sent(), Commands{expected[i]}) << model << " after " << answers[i];
            // txtDevice(3) echoes each raw line as it arrives.
            EXPECT_EQ(h.session.form().txtDevice(3).text, answers[i]);
        }
        const Form &form = h.session.form();
        EXPECT_EQ(form.txtDevice(0).text, model);
        // Field 1 takes the second argument given to identificationAnswers; field 2 takes the
        // version.
        EXPECT_EQ(form.txtDevice(1).text, "987654");
        EXPECT_EQ(form.txtDevice(2).text, "1.03");
        // Frame3 is enabled only for KV4820, and small combo 10 gets 7 items there against 16 for
        // the other model.
        EXPECT_EQ(form.Frame3.enabled, model == "KV4820");
        EXPECT_EQ(form.cmbSmall(10).listCount(), model == "KV4820" ? 7 : 16);
        EXPECT_FALSE(h.session.state().IdentifyPending);
        EXPECT_TRUE(h.session.state().ReadBackPending);
        EXPECT_FALSE(h.pollTimer.isEnabled()); // waits for the report, not the timer
    }
}

namespace {

// One line fed in, the commands expected back and whether the poll timer runs afterwards; name
// labels the gtest instance.
struct IdentifyCase
{
    const char *name;
    const char *line;
    Commands sent;
    bool timerAfter;
};

// Lets gtest print the line in failure messages instead of the struct's bytes.
void PrintTo(const IdentifyCase &c, std::ostream *os) { *os << c.line; }

class IdentifyLine : public ::testing::TestWithParam<IdentifyCase>
{
};

} // namespace

TEST_P(IdentifyLine, WhatItSends)
{
    const IdentifyCase &c = GetParam();
    Harness h;
    h.openPort();
    // Every step asked on this connection, the timer running as after a tick.
    for (std::string_view command : {cmd::Version, cmd::GetCsv, cmd::UnitInfo,
                                      cmd::ReadParams00To19, cmd::ReadParams20To29, cmd::Ready})
        h.session.SendCommand(std::string(command));
    // Draining sent() drops the setup commands, so only the reply to c.line is compared.
    h.sent();
    h.receiveLine(c.line);
    EXPECT_EQ(h.sent(), c.sent) << c.line;
    EXPECT_EQ(h.pollTimer.isEnabled(), c.timerAfter) << c.line;
    // The status field shows the raw line when something was sent, for "$PST;Other" and for PRG
    // lines; otherwise it shows a message containing "ausente".
    if (!c.sent.empty() || std::string(c.line) == "$PST;Other" ||
        std::string(c.line).rfind("PRG;", 0) == 0) {
        EXPECT_EQ(h.session.form().txtDevice(3).text, c.line);
    } else {
        EXPECT_NE(h.session.form().txtDevice(3).text.find("ausente"), std::string::npos)
            << c.line;
    }
}

// Every line that sends nothing leaves the timer running; FirstBlock is the only line that both
// sends and keeps it running.
INSTANTIATE_TEST_SUITE_P(
    Identify, IdentifyLine,
    ::testing::Values(
        IdentifyCase{"Ready", "$PST;Rdy", {"AT^$PSTVer;2739"}, false},
        IdentifyCase{"Csv", "$PST;CSV;x", {"AT^CMD;;03;04;01"}, false},
        IdentifyCase{"OtherServiceAnswer", "$PST;Other", {}, true},
        IdentifyCase{"SecondBlock", "RRE;123;53;2000", {"AT^CMD;;03;01"}, false},
        IdentifyCase{"FirstBlock",
                     "RRE;123;53;00#1",
                     {"AT^REQ;2875213896;53;20,21,22,23,24,25,26,27,28,29"},
                     true},
        IdentifyCase{"UnknownBlock", "RRE;123;53;19", {"AT^$PSTRdy"}, false},
        IdentifyCase{"OtherCmdAnswer", "RES;123;03;05;x;y", {"AT^$PSTRdy"}, false},
        // a late acknowledgement of the write that just ended is no answer to the handshake:
        // waking the unit again would discard the answer on its way
        IdentifyCase{"WriteAcknowledgement", "PRG;1;OK;10", {}, true},
        // too short for the rows it reaches: the description is shown, nothing is sent
        IdentifyCase{"TooShortForTheRows", "RES;123;03", {}, true},
        IdentifyCase{"ServiceWithoutName", "$PST", {}, true},
        IdentifyCase{"UnitInfoWithoutVersion", "RES;123;03;04;01", {}, true},
        IdentifyCase{"Garbage", "garbage", {}, true}),
    [](const ::testing::TestParamInfo<IdentifyCase> &info) { return std::string(info.param.name); });

TEST(Identify, VersionAnswerTakesTheModelBeforeTheUnderscore)
{
    Harness h;
    h.openPort();
    h.session.SendCommand(std::string(cmd::Version));
    // The model is the text before '_'; Frame3 follows an exact, case-sensitive match, so the
    // lowercase model disables it and leaves cmbMedium(1) with 12 items.
    h.receiveLine("$PST;Ver;KV4820_1.03");
    EXPECT_EQ(h.session.form().txtDevice(0).text, "KV4820");
    EXPECT_TRUE(h.session.form().Frame3.enabled);
    h.receiveLine("$PST;Ver;kv4820_1.03");
    EXPECT_FALSE(h.session.form().Frame3.enabled);
    EXPECT_EQ(h.session.form().cmbMedium(1).listCount(), 12);
}

TEST(Identify, PollTickCountsAsTextAndSkipsTen)
{
    Harness h;
    h.openPort();
    Commands perTick;
    std::vector<std::string> tags;
    // Eight 2000 ms ticks; the tag counts as text from 5 to 12.
    for (int i = 0; i < 8; ++i) {
        h.advance(Millis(2000));
        const auto sent = h.sent();
        perTick.push_back(sent.empty() ? "" : sent.front());
        tags.push_back(h.session.form().Timer1.tag);
    }
    EXPECT_EQ(tags, (std::vector<std::string>{"5", "6", "7", "8", "9", "10", "11", "12"}));
    // The tick that takes the tag to "10" sends nothing, and every other tick sends the wake
    // command.
    EXPECT_EQ(perTick, (Commands{"AT^$PSTRdy", "AT^$PSTRdy", "AT^$PSTRdy", "AT^$PSTRdy",
                                 "AT^$PSTRdy", "", "AT^$PSTRdy", "AT^$PSTRdy"}));
    // every tick during identification pauses 100 ms for the pending read-back
    EXPECT_EQ(h.clock.sleeps.size(), 8u);
    EXPECT_EQ(h.clock.sleeps.front(), Millis(100));
}

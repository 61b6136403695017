/*
 * Table-driven check that classifyLine sorts a received line into a LineKind and extracts its
 * code. ReceivedLine, which splits the fields once, must yield the same class. The cases cover
 * status reports, refusals with and without a code, acknowledgements with and without a group, and
 * reboot acknowledgements. They also cover lines where "ERR" appears outside the header, which
 * stay Other or a report.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "protocol/lineclass.h"

using namespace quorvel;

namespace {

// code is the number a refusal carries or the group an acknowledgement names; it is empty
// otherwise.
struct Case
{
    const char *name;
    std::string line;
    LineKind kind;
    std::string code;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.line; }

class LineClassTest : public testing::TestWithParam<Case>
{
};

// Both paths must agree so that the tools reading text and the session reading fields sort every
// line alike.
TEST_P(LineClassTest, KindAndCode)
{
    // From the text (the tools, the host) and from the fields the session split once.
    for (const LineClass &c :
         {classifyLine(GetParam().line), ReceivedLine(GetParam().line).lineClass}) {
        EXPECT_EQ(c.kind, GetParam().kind);
        EXPECT_EQ(c.code, GetParam().code);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineClassTest,
    testing::Values(
        Case{"StatusReport", "RES;STT;123456;FFFFFF;20261213", LineKind::StatusReport, ""},
        Case{"Refusal", "ERR;123456;1145", LineKind::Refusal, "1145"},
        Case{"RefusalTooShortForACode", "ERR;123456", LineKind::Refusal, ""},
        Case{"BareRefusal", "ERR", LineKind::Refusal, ""},
        // "ERR" elsewhere is text, not a refusal: a firmware version in a report, a modem's
        // error, a service answer.
        Case{"ReportWithErrInAField", "RES;STT;123456;FFFFFF;KV4820;1.03-ERRATA",
             LineKind::StatusReport, ""},
        Case{"ModemError", "+CME ERROR: 30", LineKind::Other, ""},
        Case{"ServiceAnswerWithErr", "$PST;CSV;KV4820,1.03-ERRATA", LineKind::Other, ""},
        Case{"Acknowledgement", "PRG;123456;OK;10;80#FFFFFF", LineKind::Acknowledgement, "10"},
        Case{"AcknowledgementWithoutGroup", "PRG;123456;OK", LineKind::Acknowledgement, ""},
        Case{"RebootAcknowledgement", "RES;123456;03;03", LineKind::RebootAcknowledgement, ""},
        Case{"AnswerToAnotherCommand", "RES;123456;03;04;01;2.1", LineKind::Other, ""},
        Case{"ServiceAnswer", "$PST;Rdy", LineKind::Other, ""},
        Case{"Noise", "x", LineKind::Other, ""}, Case{"Empty", "", LineKind::Other, ""},
        Case{"EmptyHeaderFields", ";;;", LineKind::Other, ""},
        Case{"AcknowledgementWithEmptyGroup", "PRG;123456;OK;", LineKind::Acknowledgement, ""},
        Case{"RebootAcknowledgementWithMore", "RES;123456;03;03;x", LineKind::RebootAcknowledgement,
             ""}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace

// quorvel-sim's command line: what each option makes of the simulated unit and its line, and the
// values it refuses.
#include <gtest/gtest.h>

#include <functional>

#include "simoptions.h"

using namespace std::chrono_literals;
using quorvel::sim::parseSimOptions;
using quorvel::sim::SimSettings;

namespace {

// Each case parses its arguments into a fresh SimSettings and checks only the fields it names; the
// case with no arguments pins the defaults that the other cases leave untouched.
TEST(SimOptions, EachOptionReachesTheUnitOrItsLine)
{
    struct Case
    {
        QStringList arguments;
        std::function<void(const SimSettings &)> expect;
    };
    const Case cases[] = {
        {{},
         [](const SimSettings &s) {
             EXPECT_EQ(s.model, "KV4820");
             EXPECT_EQ(s.esn, "123456789012345");
             EXPECT_EQ(s.version, "1.03");
             EXPECT_EQ(s.dialect.lineEnd, "\r\n");
             EXPECT_EQ(s.line.damageEvery, 2);
             EXPECT_FALSE(s.reportMap);
             EXPECT_FALSE(s.line.chunked);
             EXPECT_EQ(s.line.reportEvery, 0ms);
         }},
        {{"--model", "KR41B", "--esn", "4711", "--version", "2.07", "--link", "/tmp/q", "--replay",
          "suporte.zip"},
         [](const SimSettings &s) {
             EXPECT_EQ(s.replay, "suporte.zip");
             EXPECT_EQ(s.model, "KR41B");
             EXPECT_EQ(s.esn, "4711");
             EXPECT_EQ(s.version, "2.07");
             EXPECT_EQ(s.line.linkPath, "/tmp/q");
         }},
        {{"--report-every", "0.5", "--baud", "9600", "--unplug-after", "3", "--chunked"},
         [](const SimSettings &s) {
             // Units differ between options: --report-every takes seconds (0.5 gives 500 ms),
             // while --answer-delay and --report-across-answers take milliseconds (250 and 60000
             // stay as they are).
             EXPECT_EQ(s.line.reportEvery, 500ms);
             EXPECT_EQ(s.line.baud, 9600);
             EXPECT_EQ(s.line.unplugAfter, 3);
             EXPECT_TRUE(s.line.chunked);
         }},
        {{"--refuse", "1145", "--refuse", "1245", "--noise", "a", "--noise", "{esn}"},
         [](const SimSettings &s) {
             // Repeated options accumulate in the order given instead of replacing each other, and
             // "{esn}" is stored as written.
             EXPECT_EQ(s.refusals, (std::vector<std::string>{"1145", "1245"}));
             EXPECT_EQ(s.line.noise, (std::vector<std::string>{"a", "{esn}"}));
         }},
        {{"--damage-reports", "cut-short", "--damage-reports", "map-ff", "--damage-every", "5",
          "--report-map", "FFFFFE", "--report-across-answers", "60000"},
         [](const SimSettings &s) {
             EXPECT_EQ(s.line.damage, (std::vector<std::string>{"cut-short", "map-ff"}));
             EXPECT_EQ(s.line.damageEvery, 5);
             // The map is read as hexadecimal: FFFFFE becomes 0xFFFFFE.
             EXPECT_EQ(s.reportMap, 0xFFFFFEu);
             EXPECT_EQ(s.line.reportAcrossAnswers, 60000ms);
         }},
        {{"--ack-entries", "1", "--ack-lower-case", "--refusal-as-group-11", "--report-check",
          "--trailing-separator", "--answer-delay", "250", "--line-end", "lf"},
         [](const SimSettings &s) {
             EXPECT_EQ(s.dialect.echoedEntries, 1);
             EXPECT_TRUE(s.dialect.lowerCaseEcho);
             EXPECT_TRUE(s.dialect.refusalByGroup11);
             EXPECT_TRUE(s.dialect.reportCheck);
             EXPECT_TRUE(s.dialect.trailingSeparator);
             EXPECT_EQ(s.dialect.answerDelay, 250ms);
             // The --line-end names map to characters: lf gives "\n" and cr gives "\r", and with
             // no option the line ends in "\r\n".
             EXPECT_EQ(s.dialect.lineEnd, "\n");
         }},
        {{"--line-end", "cr"}, [](const SimSettings &s) { EXPECT_EQ(s.dialect.lineEnd, "\r"); }},
    };
    for (const Case &c : cases) {
        // Labels any failure with the joined arguments, so the failing row of the table can be
        // told apart.
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        SimSettings settings;
        QString help;
        const auto problem = parseSimOptions(c.arguments, settings, help);
        // gtest builds the streamed message only when the expectation fails, that is when problem
        // holds text, so the dereference happens only then.
        EXPECT_FALSE(problem) << problem->toStdString();
        c.expect(settings);
    }
}

TEST(SimOptions, UnusableValuesAreNamed)
{
    struct Case
    {
        QStringList arguments;
        const char *said;
    };
    // Bounds shown by the rows: zero is refused for baud, period, delay, entry count and damage
    // interval; 86401 s for --report-every and 60001 for --report-across-answers lie just past
    // what is taken; the map needs six hex digits; a bad damage kind is named with "tipo" even
    // after a good one.
    const Case cases[] = {
        {{"--baud", "0"}, "valor inválido para --baud: 0"},
        {{"--baud", "fast"}, "valor inválido para --baud: fast"},
        {{"--report-every", "0"}, "valor inválido para --report-every: 0"},
        {{"--report-every", "86401"}, "valor inválido para --report-every: 86401"},
        {{"--unplug-after", "-1"}, "valor inválido para --unplug-after: -1"},
        {{"--report-across-answers", "60001"},
         "valor inválido para --report-across-answers: 60001"},
        {{"--answer-delay", "0"}, "valor inválido para --answer-delay: 0"},
        {{"--ack-entries", "0"}, "valor inválido para --ack-entries: 0"},
        {{"--damage-every", "0"}, "valor inválido para --damage-every: 0"},
        {{"--damage-reports", "cut-short", "--damage-reports", "torn"},
         "tipo inválido para --damage-reports: torn"},
        {{"--report-map", "FFFF"}, "valor inválido para --report-map: FFFF"},
        {{"--report-map", "FFFFFG"}, "valor inválido para --report-map: FFFFFG"},
        {{"--line-end", "crcr"}, "valor inválido para --line-end: crcr"},
        {{"extra"}, "argumento inesperado: extra"},
    };
    for (const Case &c : cases) {
        SimSettings settings;
        QString help;
        const auto problem = parseSimOptions(c.arguments, settings, help);
        // ASSERT ends the whole test at the first row that parses cleanly, printing the message
        // that was expected.
        ASSERT_TRUE(problem) << c.said;
        EXPECT_EQ(problem->toStdString(), c.said);
    }
    SimSettings settings;
    QString help;
    // For an unknown option only the presence of its name in the message is checked, not the
    // wording.
    const auto unknown = parseSimOptions({"--bogus"}, settings, help);
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->contains("bogus")) << unknown->toStdString();
}

} // namespace

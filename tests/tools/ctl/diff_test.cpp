// `diff`, end to end: what apply would change, said in the window's words or as JSON, read from
// simulated units on pseudo-terminals with nothing sent that programs them; and apply then makes
// it so.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctlsupport.h"

using namespace quorvel::ctl::testing;

namespace {

// Over a new unit of the OBD model: one report field fewer, the small slots reordered with a gap
// (which the unit closes up), the rest as the unit has it.
const QByteArray Profile = R"({"report_map": "FFFFBF",
    "small": ["PWR_VOLT", "", "BCK_VOLT"],
    "medium": ["GPS_ODOM", "OBD_PID_#1", "OBD_PID_#2"],
    "large": ["OBD_PID_#6"],
    "pids": ["0C", "0D", "05", "2F", "5C", "A6"]})";

QStringList linesOf(const std::string &text)
{
    return QString::fromStdString(text).split('\n', Qt::SkipEmptyParts);
}

QStringList diffArgs(const QStringList &ports, const QString &profile, const QStringList &more = {})
{
    QStringList args;
    for (const QString &p : ports)
        args << "--port" << p;
    return args + QStringList{"--poll-ms", Poll, "--timeout", "30", "diff", profile} + more;
}

} // namespace

TEST(CtlDiff, SaysWhatApplyWouldWriteWritingNothingAndNothingOnceApplied)
{
    auto unit = startSim(SimTracker(Obd, "1001"));
    auto fresh = startSim(SimTracker(Obd, "1002"));
    QTemporaryDir dir;
    const QString profile = writeFile(dir, "perfil.json", Profile);
    const QString port = portOf(*unit);

    const QStringList changes{
        "Mapa de relatório: Cell_Id deixa de ser enviado",
        "Pequeno 1: BCK_VOLT → PWR_VOLT",
        "Pequeno 2: PWR_VOLT → vazio",
        "Pequeno 3: vazio → BCK_VOLT",
    };
    const CtlRun text = ctl(diffArgs({port}, profile));
    EXPECT_EQ(text.status, 1) << text;
    EXPECT_EQ(linesOf(text.out), changes) << text;
    EXPECT_NE(text.err.find(port.toStdString() + ": 4 diferenças do perfil: nada gravado"),
              std::string::npos)
        << text;

    const CtlRun json = ctl(diffArgs({port}, profile, {"--format", "json"}));
    EXPECT_EQ(json.status, 1) << json;
    QStringList objects;
    for (const QString &line : linesOf(json.out)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        EXPECT_EQ(o.value("port").toString(), port) << line.toStdString();
        objects << QStringLiteral("%1 %2 %3 %4")
                       .arg(o.value("field").toString())
                       .arg(o.value("slot").toInt())
                       .arg(o.value("from").toVariant().toString(),
                            o.value("to").toVariant().toString());
    }
    EXPECT_EQ(objects, QStringList({"report_map 7 true false", "small 1 BCK_VOLT PWR_VOLT",
                                    "small 2 PWR_VOLT ", "small 3  BCK_VOLT"}))
        << json;
    // Read and compared: not one command that programs the unit.
    EXPECT_EQ(programmingSince(*unit), std::vector<std::string>{});
    EXPECT_GT(unit->commandsReceived(), 0);

    const CtlRun apply =
        ctl({"--port", port, "--poll-ms", Poll, "--timeout", "40", "apply", profile});
    ASSERT_EQ(apply.status, 0) << apply;

    // The unit now holds the profile (its slots closed up); the other one still differs, said
    // under its port, and neither is written to.
    const int before = unit->commandsReceived();
    const CtlRun both = ctl(diffArgs({port, portOf(*fresh)}, profile));
    EXPECT_EQ(both.status, 1) << both;
    QStringList prefixed;
    for (const QString &c : changes)
        prefixed << portOf(*fresh) + ": " + c;
    EXPECT_EQ(linesOf(both.out), prefixed) << both;
    EXPECT_NE(both.err.find(port.toStdString() + ": a unidade tem o perfil: nada gravado"),
              std::string::npos)
        << both;
    EXPECT_EQ(programmingSince(*unit, before), std::vector<std::string>{});
    EXPECT_EQ(programmingSince(*fresh), std::vector<std::string>{});

    const CtlRun same = ctl(diffArgs({port}, profile, {"--format", "json"}));
    EXPECT_EQ(same.status, 0) << same;
    EXPECT_EQ(same.out, "") << same;
}

// The statuses diff shares with apply: a profile for another model is bad usage, a silent port
// has no answer; nothing is written either way.
TEST(CtlDiff, ProfileOfAnotherModelAndSilentUnitHaveApplysStatuses)
{
    auto other = startSim(SimTracker(Other, "2001"));
    SimTracker restarting(Obd, "2002");
    restarting.setRestartTime(std::chrono::hours(1));
    restarting.handleCommand("AT^CMD;;03;03", 0.0);
    auto silent = startSim(std::move(restarting));
    QTemporaryDir dir;
    const QString profile = writeFile(dir, "perfil.json", Profile);

    const CtlRun wrong = ctl(diffArgs({portOf(*other)}, profile));
    EXPECT_EQ(wrong.status, 2) << wrong;
    EXPECT_NE(wrong.err.find("perfil inválido para esta unidade"), std::string::npos) << wrong;
    const CtlRun none =
        ctl({"--port", portOf(*silent), "--poll-ms", Poll, "--timeout", "2", "diff", profile});
    EXPECT_EQ(none.status, 4) << none;
    EXPECT_TRUE(none.out.empty()) << none;
    EXPECT_EQ(programmingSince(*other), std::vector<std::string>{});
    EXPECT_EQ(programmingSince(*silent), std::vector<std::string>{});
}

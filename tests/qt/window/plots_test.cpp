// The data kept for the plots and what a plot draws; then the plots, the recording and the raw
// traffic against a simulated unit that reports every second on its own, as a unit on a vehicle
// does.
#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>

#include "qt/window/plotdata.h"
#include "qt/window/plotpanel.h"
#include "qt/window/plotview.h"
#include "qt/window/reportrecorder.h"
#include "qt/window/supportbundle.h"
#include "windowfixture.h"

using namespace std::chrono_literals;
using quorvel::Form;
using quorvel::PlotData;
using quorvel::PlotPanel;
using quorvel::PlotView;
using quorvel::ReportValue;
using quorvel::sim::PtyTracker;
using quorvel::sim::SimTracker;

namespace {

// The data kept for the plots and what a plot draws, without a line.

ReportValue numeric(const char *key, std::optional<double> number, const char *unit = "")
{
    ReportValue value;
    value.key = key;
    value.label = value.key;
    value.unit = unit;
    value.numeric = true;
    value.number = number;
    return value;
}

ReportValue text(const char *key, const char *shown)
{
    ReportValue value;
    value.key = key;
    value.shown = shown;
    return value;
}

std::vector<double> values(const PlotData &data, const char *key)
{
    std::vector<double> out;
    for (const PlotData::Point &p : data.find(QString::fromUtf8(key))->points)
        out.push_back(p.value);
    return out;
}

TEST(PlotData, KeepsGapsAsGapsAndOnlyTheNumbers)
{
    PlotData data;
    data.add(1000, {{text("MODEL", "KV4820"), numeric("SPD", 40), numeric("OBD_0C_rpm", 1800)}});
    data.add(2000, {{numeric("SPD", 41), numeric("OBD_0C_rpm", std::nullopt)}}); // FFFFFFFF
    data.add(3000, {{numeric("SPD", 42)}});                                      // slot gone
    data.add(4000, {{numeric("SPD", 43), numeric("OBD_0C_rpm", 1900)}});
    EXPECT_EQ(data.series().size(), 2u) << "text columns are not plotted";
    EXPECT_EQ(data.reports(), 4);
    EXPECT_EQ(data.newest(), 4000);
    const std::vector<double> rpm = values(data, "OBD_0C_rpm");
    ASSERT_EQ(rpm.size(), 3u) << "one gap for the two reports without a value";
    EXPECT_EQ(rpm[0], 1800);
    EXPECT_TRUE(std::isnan(rpm[1]));
    EXPECT_EQ(rpm[2], 1900);

    // Exported as shown: the time, then each series, empty in a gap.
    const QString csv = data.csv({"SPD", "OBD_0C_rpm"}, 2000, 4000);
    const QStringList lines = csv.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << csv.toStdString();
    EXPECT_EQ(lines[0], "received_at,SPD,OBD_0C_rpm");
    EXPECT_TRUE(lines[1].endsWith(",41,")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(",42,")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].endsWith(",43,1900")) << lines[3].toStdString();
}

TEST(PlotData, ForgetsWhatIsOlderThanItKeeps)
{
    PlotData data;
    const std::int64_t kept = PlotData::Kept.count();
    for (std::int64_t t = 0; t <= kept + 60000; t += 1000)
        data.add(t, {{numeric("SPD", static_cast<double>(t % 97))}});
    const PlotData::Series &s = *data.find("SPD");
    EXPECT_GE(s.points.front().t, data.newest() - kept);
    EXPECT_LE(s.points.size(), PlotData::MaxPoints);
}

// The plot drawn: each series in its own colour, and nothing of it where a value is missing.
TEST(PlotView, DrawsThousandsOfPointsAndLeavesTheGapEmpty)
{
    PlotData data;
    const std::int64_t start = 1'700'000'000'000;
    // Ten reports a second for five minutes, engine speed missing for twenty seconds at 2:00.
    for (int i = 0; i < 3000; ++i) {
        const std::int64_t t = start + i * 100;
        const bool missing = i >= 1200 && i < 1400;
        data.add(t, {{numeric("OBD_0C_rpm",
                              missing ? std::nullopt
                                      : std::optional<double>(2000 + 500 * std::sin(i / 50.0)),
                              "RPM"),
                      numeric("OBD_05_C", 80 + i % 10, "ºC")}});
    }
    PlotView view(data);
    view.resize(900, 400);
    view.setShown({"OBD_0C_rpm", "OBD_05_C"});
    const QImage image = view.grab().toImage();

    const QColor rpmColour(0x1f, 0x77, 0xb4);
    const auto coloured = [&](int x) {
        int count = 0;
        for (int y = 0; y < image.height() / 2; ++y) { // the upper plot
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - rpmColour.red()) < 40 &&
                std::abs(c.green() - rpmColour.green()) < 40 &&
                std::abs(c.blue() - rpmColour.blue()) < 40 && c != QColor(Qt::white))
                ++count;
        }
        return count;
    };
    const auto [from, to] = view.visibleRange();
    EXPECT_EQ(to, data.newest());
    const auto xOf = [&](std::int64_t t) {
        // The plot area spans the widget but for the value labels on the left and a margin.
        int lo = 0, hi = image.width() - 1;
        for (int x = 0; x < image.width(); ++x)
            if (coloured(x) > 0) {
                lo = x;
                break;
            }
        for (int x = image.width() - 1; x >= 0; --x)
            if (coloured(x) > 0) {
                hi = x;
                break;
            }
        return lo + static_cast<int>((t - from) * (hi - lo) / (to - from));
    };
    const int before = xOf(start + 100000);
    const int inGap = xOf(start + 130000);
    const int after = xOf(start + 160000);
    EXPECT_GT(coloured(before), 0);
    EXPECT_EQ(coloured(inGap), 0) << "the line stops at the missing values";
    EXPECT_GT(coloured(after), 0);
}

const QString EngineSpeed = QStringLiteral("OBD_0C_rpm");

class PlotsTest : public WindowTest
{
protected:
    // A unit reporting every second; the window's own poll is rarer, so that the reports are the
    // unit's.
    void startReportingUnit()
    {
        PtyTracker::Options options;
        options.reportEvery = 1s;
        startTracker(SimTracker(), options);
        quorvel::SessionSettings settings = testSettings();
        settings.pollInterval = 5s;
        startWindow(settings);
        openPort();
        ASSERT_TRUE(waitForReadBack());
    }

    PlotPanel *openPlots()
    {
        find<QToolButton>("plotToggle")->click();
        PlotPanel *panel = m_window->plotPanel();
        EXPECT_TRUE(waitUntil([&] { return panel->isVisible(); }));
        return panel;
    }

    const PlotData &data() { return m_window->plotPanel()->data(); }

    bool waitForReports(int more, std::chrono::milliseconds timeout = 15s)
    {
        const int until = data().reports() + more;
        return waitUntil([&] { return data().reports() >= until; }, timeout);
    }

    std::vector<double> values(const QString &key)
    {
        std::vector<double> out;
        if (const PlotData::Series *s = data().find(key))
            for (const PlotData::Point &p : s->points)
                out.push_back(p.value);
        return out;
    }

    void setObdConnected(bool connected)
    {
        m_tracker->withDevice([connected](SimTracker &d) {
            quorvel::sim::Vehicle v = d.vehicle();
            v.connected = connected;
            d.setVehicle(v);
        });
    }
};

// The plots' tests that start the simulated unit: they need a line (see tests/windows).
class PlotsOnALine : public PlotsTest
{
};

TEST_F(PlotsOnALine, SeriesGetAPointPerReportAndAnUnavailableValueIsAGap)
{
    startReportingUnit();
    PlotPanel *panel = openPlots();
    ASSERT_TRUE(waitForReports(2));

    // Engine speed, vehicle speed and GPS speed are ticked; each plot has its own unit.
    const QStringList shown = panel->view()->shown();
    EXPECT_TRUE(shown.contains(EngineSpeed)) << shown.join(',').toStdString();
    EXPECT_TRUE(shown.contains("OBD_0D_kmh")) << shown.join(',').toStdString();
    EXPECT_EQ(data().find(EngineSpeed)->unit, "RPM");
    const std::size_t before = values(EngineSpeed).size();
    ASSERT_TRUE(waitForReports(2));
    EXPECT_GE(values(EngineSpeed).size(), before + 2);
    for (double v : values(EngineSpeed))
        EXPECT_GT(v, 500) << "a running engine";

    // The vehicle's bus goes quiet: the unit sends FFFFFFFF, which is no value, not a zero.
    setObdConnected(false);
    ASSERT_TRUE(waitUntil([&] { return std::isnan(values(EngineSpeed).back()); }, 15s));
    const Form form = model();
    bool unavailableShown = false;
    for (int i = 1; i <= 8; ++i)
        unavailableShown |= form.txtMedium(i).text == "FFFFFFFF";
    EXPECT_TRUE(unavailableShown) << "the window shows what the unit sent";
    setObdConnected(true);
    ASSERT_TRUE(waitUntil([&] { return !std::isnan(values(EngineSpeed).back()); }, 15s));
    const std::vector<double> line = values(EngineSpeed);
    const auto gap = std::find_if(line.begin(), line.end(), [](double v) { return std::isnan(v); });
    ASSERT_NE(gap, line.end());
    EXPECT_GT(*(gap - 1), 500);
    for (double v : line)
        EXPECT_TRUE(std::isnan(v) || v > 500) << "no zero stands in for the missing value";

    // The read-out at the gap says so, with the time; elsewhere it gives the value and unit.
    const PlotData::Series *rpm = data().find(EngineSpeed);
    const std::int64_t gapTime = rpm->points[static_cast<std::size_t>(gap - line.begin())].t;
    panel->view()->setCursorTime(gapTime);
    const QString at = QDateTime::fromMSecsSinceEpoch(gapTime).toString("HH:mm:ss.zzz");
    EXPECT_TRUE(panel->view()->readout().startsWith(at)) << panel->view()->readout().toStdString();
    EXPECT_TRUE(panel->view()->readout().contains("RPM do motor: sem valor"))
        << panel->view()->readout().toStdString();
    panel->view()->setCursorTime(rpm->points.front().t);
    EXPECT_TRUE(panel->view()->readout().contains(QRegularExpression("RPM do motor: [0-9.]+ RPM")))
        << panel->view()->readout().toStdString();
    EXPECT_EQ(find<QLabel>("plotReadout")->text(), panel->view()->readout());
}

TEST_F(PlotsOnALine, PausingStopsTheScrollingButNotTheCollection)
{
    startReportingUnit();
    PlotPanel *panel = openPlots();
    quorvel::PlotView *view = panel->view();
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(view->visibleRange().second, data().newest()) << "following the newest report";

    find<QAbstractButton>("plotPause")->click();
    ASSERT_TRUE(view->isPaused());
    const auto frozen = view->visibleRange();
    const std::size_t points = values(EngineSpeed).size();
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(view->visibleRange(), frozen);
    EXPECT_GE(values(EngineSpeed).size(), points + 2) << "reports are still collected";
    EXPECT_TRUE(find<QLabel>("plotState")->text().contains("pausado"));

    // Zooming into a stretch holds it too; back to the span and resumed, the view follows again.
    view->zoomTo(frozen.second - 20000, frozen.second);
    EXPECT_EQ(view->visibleRange().second - view->visibleRange().first, 20000);
    find<QAbstractButton>("plotWhole")->click();
    find<QAbstractButton>("plotPause")->click();
    EXPECT_FALSE(view->isPaused());
    EXPECT_EQ(view->visibleRange().second, data().newest());
    EXPECT_GT(view->visibleRange().second, frozen.second);

    // The span is one of 1, 5 or 15 minutes.
    QTest::keyClick(find<QWidget>("plotSpan"), Qt::Key_Up);
    EXPECT_EQ(view->visibleRange().second - view->visibleRange().first, 60000);
}

TEST_F(PlotsOnALine, TheRecordingHasOneRowPerReportWithTheDecodedValues)
{
    startReportingUnit();
    QTemporaryDir dir;
    const QString path = dir.filePath("relatorio.csv");
    quorvel::ReportRecorder *recorder = m_window->recorder();
    QLabel *note = find<QLabel>("recordNote");
    const QRect panelsBefore = find<QWidget>("panelTabs")->geometry();
    ASSERT_EQ(recorder->start(path), QString());
    EXPECT_TRUE(note->isVisible());
    QTest::qWait(200); // the layout settles
    EXPECT_EQ(find<QWidget>("panelTabs")->geometry(), panelsBefore)
        << "the window keeps its layout";
    EXPECT_EQ(caption("cmdGravarRelatorio"), "Parar gravação");
    const int first = data().reports();
    ASSERT_TRUE(waitUntil([&] { return recorder->rows() >= 3; }, 15s));
    recorder->stop();
    const int recorded = data().reports() - first;
    EXPECT_EQ(caption("cmdGravarRelatorio"), "Gravar relatório…");
    // Stopped, the bar says how many rows went to which file, the whole path in the tooltip.
    EXPECT_EQ(
        note->text(),
        QStringLiteral("Relatório gravado: %1 linhas em relatorio.csv").arg(recorder->rows()));
    EXPECT_TRUE(note->toolTip().endsWith(QDir::toNativeSeparators(path)))
        << note->toolTip().toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // The unit the rows are of, first.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeFirst(), "# KV4820 ESN " + text("txtDevice_1"));
    ASSERT_EQ(lines.size(), recorded + 1) << "a header, then a row for every report";
    const QStringList header = lines.at(0).split(',');
    ASSERT_EQ(header.at(0), "received_at");
    const qsizetype rpm = header.indexOf(EngineSpeed);
    const qsizetype speed = header.indexOf("SPD");
    ASSERT_GT(rpm, 0) << lines.at(0).toStdString();
    ASSERT_GT(speed, 0) << lines.at(0).toStdString();
    static const QRegularExpression time("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$");
    static const QRegularExpression plain("^[0-9]+(\\.[0-9]+)?$");
    QStringList times;
    for (const QString &line : lines.mid(1)) {
        const QStringList cells = line.split(',');
        ASSERT_EQ(cells.size(), header.size()) << line.toStdString();
        EXPECT_TRUE(time.match(cells.at(0)).hasMatch()) << cells.at(0).toStdString();
        EXPECT_TRUE(plain.match(cells.at(rpm)).hasMatch()) << cells.at(rpm).toStdString();
        EXPECT_GT(cells.at(rpm).toDouble(), 500);
        EXPECT_TRUE(plain.match(cells.at(speed)).hasMatch()) << cells.at(speed).toStdString();
        times << cells.at(0);
    }
    times.removeDuplicates();
    EXPECT_EQ(times.size(), lines.size() - 1) << "each report once";
}

// A choice not yet written renames nothing: the unit still sends PWR_VOLT in small slot 2, so the
// plots, the recording and the support report's CSV name its value so, and the box beside the
// choice says whose value it shows.
TEST_F(PlotsOnALine, ValuesAreNamedByTheFieldTheUnitHoldsNotByAChoiceNotYetWritten)
{
    startReportingUnit();
    ASSERT_EQ(comboText("cmbSmall_2"), "PWR_VOLT");
    QLineEdit *box = find<QLineEdit>("txtSmall_2");
    EXPECT_EQ(box->toolTip(), "");
    QTemporaryDir dir;
    const QString path = dir.filePath("relatorio.csv");
    ASSERT_EQ(m_window->recorder()->start(path), QString());

    choose("cmbSmall_2", "CONN_RAT", [](const Form &f) { return f.cmbSmall(2).text(); });
    const std::size_t before = values("PWR_VOLT").size();
    ASSERT_TRUE(waitForReports(2));
    m_window->recorder()->stop();

    EXPECT_EQ(data().find("CONN_RAT"), nullptr);
    EXPECT_GE(values("PWR_VOLT").size(), before + 2) << "the unit's value goes on under its name";
    EXPECT_TRUE(waitUntil([&] { return box->toolTip().contains("PWR_VOLT"); }, 5s));
    EXPECT_TRUE(box->toolTip().startsWith("Valor de PWR_VOLT (gravado na unidade)"))
        << box->toolTip().toStdString();

    const auto headers = [](const QString &csv) {
        QStringList out;
        for (const QString &line : csv.split('\n', Qt::SkipEmptyParts))
            if (line.startsWith("received_at,"))
                out << line;
        return out;
    };
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString recorded = QString::fromUtf8(file.readAll());
    const QString support =
        m_window->supportHistory().reportsCsv(QDateTime::currentMSecsSinceEpoch());
    for (const QString &csv : {recorded, support}) {
        const QStringList header = headers(csv);
        ASSERT_FALSE(header.isEmpty()) << csv.left(300).toStdString();
        for (const QString &line : header) {
            EXPECT_TRUE(line.split(',').contains("PWR_VOLT")) << line.toStdString();
            EXPECT_FALSE(line.contains("CONN_RAT")) << line.toStdString();
        }
    }

    // Back to what the unit holds, the box has nothing more to say.
    choose("cmbSmall_2", "PWR_VOLT", [](const Form &f) { return f.cmbSmall(2).text(); });
    EXPECT_TRUE(waitUntil([&] { return box->toolTip().isEmpty(); }, 5s));
}

// The intake air temperature is decoded everywhere; the monitor status, which has no formula, is
// shown as the unit sends it and its box says why.
TEST_F(PlotsOnALine, APidWithNoFormulaIsShownRawAndItsBoxSaysWhy)
{
    SimTracker device;
    device.setPidEntry(0, "0F"); // OBD_PID_#1, in medium slot 2
    device.setPidEntry(1, "01"); // OBD_PID_#2, in medium slot 3
    PtyTracker::Options options;
    options.reportEvery = 1s;
    startTracker(std::move(device), options);
    quorvel::SessionSettings settings = testSettings();
    settings.pollInterval = 5s;
    startWindow(settings);
    openPort();
    ASSERT_TRUE(waitForReadBack());
    ASSERT_TRUE(waitForReports(1));

    QLineEdit *air = find<QLineEdit>("txtMedium_2");
    QLineEdit *status = find<QLineEdit>("txtMedium_3");
    EXPECT_TRUE(waitUntil([&] { return air->text() == QStringLiteral("32.0 ºC"); }, 5s))
        << air->text().toStdString();
    EXPECT_EQ(status->text(), "0007E500");
    EXPECT_TRUE(waitUntil([&] { return !status->toolTip().isEmpty(); }, 5s));
    EXPECT_EQ(status->toolTip(), QStringLiteral("PID 01: sem fórmula padrão; valor mostrado em "
                                                "hexadecimal como a unidade o envia"));
    EXPECT_EQ(air->toolTip(), "");
    ASSERT_NE(data().find("OBD_0F_C"), nullptr);
    EXPECT_EQ(values("OBD_0F_C").back(), 32);
    EXPECT_EQ(data().find("OBD_01"), nullptr) << "no number, no plot";
}

TEST_F(PlotsOnALine, TheHexViewShowsTheLineEnds)
{
    startReportingUnit();
    find<QToolButton>("trafficToggle")->click();
    QPlainTextEdit *hex = find<QPlainTextEdit>("trafficHex");
    ASSERT_TRUE(hex->isVisible());
    // A received status report ends in CR LF (its last row); a command sent ends in CR alone.
    const QRegularExpression report(" <  0000  52 45 53 3B 53 54 54 3B .*\\|RES;STT;");
    const QRegularExpression reportEnd("^ +[0-9A-F]{4}  (.*0D 0A|0A) +\\|");
    const QRegularExpression command(" >  0000  41 54 5E .* 0D +\\|AT\\^.*\\.\\|$");
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList lines = hex->toPlainText().split('\n');
            return !lines.filter(report).isEmpty() && !lines.filter(reportEnd).isEmpty() &&
                   !lines.filter(command).isEmpty();
        },
        15s))
        << hex->toPlainText().right(2000).toStdString();
}

} // namespace

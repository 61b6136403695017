// The plot and traffic panels' parts without a line: the data kept for the plots, what the plot
// draws, the hexadecimal view's lines, find, copy and save, and the keyboard's reach.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "qt/window/hexview.h"
#include "qt/window/plotdata.h"
#include "qt/window/plotpanel.h"
#include "qt/window/plotview.h"
#include "qt/window/trafficpanel.h"
#include "qt/window/trafficview.h"
#include "windowfixture.h"
// Shared with the other test programs; by path, so that every build of these tests finds it.
#include "../../support/fulldisk.h"
#include "qt/host/sessionhost.h"
#include "qt/window/reportrecorder.h"

using quorvel::HexView;
using quorvel::PlotData;
using quorvel::PlotView;
using quorvel::TrafficPanel;
using quorvel::report::Cell;

namespace {

Cell numeric(const char *key, std::optional<double> number, const char *unit = "")
{
    Cell cell;
    cell.key = QString::fromUtf8(key);
    cell.label = cell.key;
    cell.unit = QString::fromUtf8(unit);
    cell.numeric = true;
    cell.number = number;
    return cell;
}

Cell text(const char *key, const char *value)
{
    Cell cell;
    cell.key = QString::fromUtf8(key);
    cell.text = QString::fromUtf8(value);
    return cell;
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
    data.add(1000, {text("MODEL", "KV4820"), numeric("SPD", 40), numeric("OBD_0C_rpm", 1800)});
    data.add(2000, {numeric("SPD", 41), numeric("OBD_0C_rpm", std::nullopt)}); // FFFFFFFF
    data.add(3000, {numeric("SPD", 42)});                                      // slot gone
    data.add(4000, {numeric("SPD", 43), numeric("OBD_0C_rpm", 1900)});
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
        data.add(t, {numeric("SPD", static_cast<double>(t % 97))});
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
        data.add(t, {numeric("OBD_0C_rpm",
                             missing ? std::nullopt
                                     : std::optional<double>(2000 + 500 * std::sin(i / 50.0)),
                             "RPM"),
                     numeric("OBD_05_C", 80 + i % 10, "ºC")});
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

TEST(HexView, CutsReceivedBytesIntoLinesWithTheirEnds)
{
    struct Case
    {
        const char *name;
        std::vector<QByteArray> chunks;
        QStringList lines; // the hex and character columns
    };
    const Case cases[] = {
        {"CR LF", {"RES;1\r\n"}, {"52 45 53 3B 31 0D 0A  RES;1<CR><LF>"}},
        {"split between CR and LF",
         {"RES;1\r", "\nRES;2\r\n"},
         {"52 45 53 3B 31 0D 0A  RES;1<CR><LF>", "52 45 53 3B 32 0D 0A  RES;2<CR><LF>"}},
        {"CR alone", {"A\rB\n"}, {"41 0D  A<CR>", "42 0A  B<LF>"}},
        {"control bytes",
         {QByteArray("\x1b[2J\x00\xff\n", 7)},
         {"1B 5B 32 4A 00 FF 0A  <1B>[2J<00><FF><LF>"}},
        {"no end yet", {"RES;STT"}, {}},
    };
    for (const Case &c : cases) {
        HexView view;
        for (const QByteArray &chunk : c.chunks)
            view.addBytes(false, chunk, 0);
        view.catchUp(); // hidden, the lines wait
        QStringList shown = view.toPlainText().split('\n', Qt::SkipEmptyParts);
        for (QString &line : shown)
            line = line.mid(line.indexOf(" <  ") + 4);
        EXPECT_EQ(shown, c.lines) << c.name;
    }
    HexView view;
    view.addBytes(true, "AT^CMD;;03;01\r", 0);
    view.catchUp();
    EXPECT_TRUE(view.toPlainText().endsWith(" 0D  AT^CMD;;03;01<CR>"));
    EXPECT_TRUE(view.toPlainText().contains(" >  41 54 5E"));
}

TEST(TrafficPanel, FindsCopiesWholeLinesAndSaves)
{
    TrafficPanel panel;
    panel.show();
    for (const char *line :
         {"AT^CMD;;03;01", "RES;STT;123;FFFFFF", "AT^CMD;;05;07", "RES;123;05;07"})
        panel.textView()->add(
            {line[0] == 'A' ? quorvel::TrafficDirection::Sent : quorvel::TrafficDirection::Received,
             line,
             {2024, 5, 6, 9, 5, 3, 7}});
    EXPECT_TRUE(panel.find("05;07"));
    EXPECT_EQ(panel.textView()->textCursor().block().blockNumber(), 2);
    EXPECT_TRUE(panel.find("05;07"));
    EXPECT_EQ(panel.textView()->textCursor().block().blockNumber(), 3);
    EXPECT_TRUE(panel.find("05;07")) << "round from the start";
    EXPECT_EQ(panel.textView()->textCursor().block().blockNumber(), 2);
    EXPECT_FALSE(panel.find("nada disso"));

    // A selection from within the second line into the third copies both lines whole.
    QTextCursor cursor(panel.textView()->document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 20);
    cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor);
    panel.textView()->setTextCursor(cursor);
    const QString copied = panel.copySelectedLines();
    EXPECT_EQ(copied, "09:05:03.007 < RES;STT;123;FFFFFF\n09:05:03.007 > AT^CMD;;05;07");
    EXPECT_EQ(QApplication::clipboard()->text(), copied);

    QTemporaryDir dir;
    const QString path = dir.filePath("trafego.txt");
    ASSERT_EQ(panel.saveTo(path), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()).count('\n'), 4);
    EXPECT_FALSE(panel.saveTo(dir.path()).isEmpty()) << "a folder is no file to save to";

    // With a unit on the line, the file says which one first.
    file.close(); // Windows replaces no file that is open
    panel.setUnit("KV4820", "123456789012345");
    ASSERT_EQ(panel.saveTo(path), QString());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    EXPECT_EQ(lines.value(0), "# KV4820 ESN 123456789012345");
    EXPECT_TRUE(lines.value(1).endsWith("AT^CMD;;03;01")) << "the traffic follows whole";
    EXPECT_EQ(lines.size(), 6);
}

// Every file the window writes, on a full disk: the old file stays whole and the reason is
// given; the recording stops and the window says so.
TEST_F(WindowTest, OnAFullDiskNothingIsReplacedAndTheRecordingStopsSayingSo)
{
    quorvel::testing::FullDisk disk;
    if (!disk.unavailable().empty())
        GTEST_SKIP() << disk.unavailable();
    startWindow();
    ASSERT_TRUE(waitUntil([&] { return m_host->latestSnapshot() != nullptr; }));
    const auto path = [&](const char *name) { return QString::fromStdString(disk.path(name)); };
    const QByteArray old = "what was there before\n";
    const QStringList names{"perfil.json", "graficos.png", "graficos.csv", "trafego.txt"};
    for (const QString &name : names) {
        QFile file(path(name.toUtf8().constData()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    ASSERT_TRUE(disk.fill());

    TrafficPanel traffic;
    traffic.textView()->add(
        {quorvel::TrafficDirection::Sent, "AT^CMD;;03;01", {2024, 5, 6, 9, 5, 3, 7}});
    const QStringList errors{m_window->saveProfileTo(path("perfil.json")),
                             m_window->plotPanel()->exportPng(path("graficos.png")),
                             m_window->plotPanel()->exportCsv(path("graficos.csv")),
                             traffic.saveTo(path("trafego.txt"))};
    for (qsizetype i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(errors.at(i).contains("não foi possível gravar")) << errors.at(i).toStdString();
        QFile file(path(names.at(i).toUtf8().constData()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), old) << names.at(i).toStdString();
    }

    quorvel::ReportRecorder *recorder = m_window->recorder();
    ASSERT_EQ(recorder->start(path("relatorio.csv")), QString());
    quorvel::Snapshot report;
    report.state.ReportMapBits = "01" + std::string(22, '0');
    report.form.txtSTTP(2).text = "KV4820";
    recorder->take(report, QDateTime::currentDateTime());
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(caption("cmdGravarRelatorio"), "Gravar relatório…");
    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (box = m_window->findChild<QMessageBox *>("message")); }));
    EXPECT_TRUE(box->text().startsWith("A gravação do relatório parou: não foi possível gravar"))
        << box->text().toStdString();
}

// Alt and a letter reach every button and list in the window, the panels' included: no letter
// may stand for two of them.
TEST_F(WindowTest, EveryMnemonicIsTakenOnce)
{
    startWindow();
    m_window->plotPanel(); // docked in the window, with its buttons
    std::map<QChar, QStringList> letters;
    // The alternate caption of the port button: "Fechar" while the port is open.
    letters[QLatin1Char('F')] << "Fechar";
    for (QWidget *widget : m_window->findChildren<QWidget *>()) {
        QString caption;
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            caption = button->text();
        else if (auto *label = qobject_cast<QLabel *>(widget); label && label->buddy())
            caption = label->text();
        const qsizetype at = caption.indexOf(QLatin1Char('&'));
        if (at < 0 || at + 1 >= caption.size() || caption.at(at + 1) == QLatin1Char('&'))
            continue;
        letters[caption.at(at + 1).toUpper()] << caption;
    }
    for (const auto &[letter, captions] : letters)
        EXPECT_EQ(captions.size(), 1)
            << QString(letter).toStdString() << ": " << captions.join(" / ").toStdString();
    EXPECT_TRUE(letters.count(QLatin1Char('O'))) << "Gráficos";
    EXPECT_TRUE(letters.count(QLatin1Char('I'))) << "Gravar relatório…";
}

} // namespace

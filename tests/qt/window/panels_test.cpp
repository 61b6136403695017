// The plot and traffic panels without a line: find, copy and save, a full disk, and the keyboard's
// reach. The plots' data and drawing are tested in plots_test.cpp, the hexadecimal view in
// trafficview_test.cpp.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <map>

#include "qt/window/plotpanel.h"
#include "qt/window/trafficpanel.h"
#include "qt/window/trafficview.h"
#include "windowfixture.h"
// Shared with the other test programs; by path, so that every build of these tests finds it.
#include "../../support/fulldisk.h"
#include "qt/host/sessionhost.h"
#include "qt/window/reportrecorder.h"

using quorvel::TrafficPanel;

namespace {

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

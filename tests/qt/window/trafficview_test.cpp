// The traffic as a serial terminal shows it: one row a line, the bytes in rows of 16, pause,
// clear, the polls hidden, one find in both panes, following the newest line, a command typed by
// hand, and the saved file. The panel on a real line is tested at the end.
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include "qt/window/hexview.h"
#include "qt/window/trafficpanel.h"
#include "qt/window/trafficview.h"
#include "windowfixture.h"

using quorvel::HexView;
using quorvel::LineLog;
using quorvel::TrafficDirection;
using quorvel::TrafficEntry;
using quorvel::TrafficPanel;
using quorvel::TrafficRole;
using quorvel::TrafficView;

namespace {

const quorvel::LocalTime At{2024, 5, 6, 9, 5, 3, 7};

TrafficEntry sent(const std::string &text, TrafficRole role = TrafficRole::Dialogue)
{
    return {TrafficDirection::Sent, text, At, role};
}

TrafficEntry received(const std::string &text, TrafficRole role = TrafficRole::Dialogue)
{
    return {TrafficDirection::Received, text, At, role};
}

// A line in both panes, as the window gets it: the session's entry and the bytes on the line.
void onLine(TrafficPanel &panel, const TrafficEntry &entry)
{
    panel.textView()->add(entry);
    const bool out = entry.direction == TrafficDirection::Sent;
    panel.hexView()->addBytes(out, QByteArray::fromStdString(entry.text) + (out ? "\r" : "\r\n"), 0,
                              entry.role == TrafficRole::Poll);
}

QStringList rows(const QPlainTextEdit &view)
{
    return view.toPlainText().split('\n', Qt::SkipEmptyParts);
}

// The lines shown: their first rows, which begin with the time.
QStringList lines(const QPlainTextEdit &view)
{
    QStringList first = rows(view);
    first.removeIf([](const QString &row) { return row.startsWith(' '); });
    return first;
}

int selectedRow(const QPlainTextEdit &view)
{
    return view.document()->findBlock(view.textCursor().selectionStart()).blockNumber();
}

bool atBottom(const QPlainTextEdit &view)
{
    return view.verticalScrollBar()->value() == view.verticalScrollBar()->maximum();
}

} // namespace

TEST(TrafficViewTest, LinesCarryMillisecondsAndDirection)
{
    EXPECT_EQ(TrafficView::format(sent("AT^CMD;;03;01")), "09:05:03.007 > AT^CMD;;03;01");
    EXPECT_EQ(TrafficView::format(received("RES;STT;1;<b>")), "09:05:03.007 < RES;STT;1;<b>");
    EXPECT_EQ(TrafficView::format({TrafficDirection::Note, "Não foi possível", At}),
              "09:05:03.007 ! Não foi possível");
    EXPECT_EQ(TrafficView::dated(sent("AT^CMD;;03;01")), "2024-05-06 09:05:03.007 > AT^CMD;;03;01");
}

TEST(TrafficViewTest, KeepsOnlyTheNewestLines)
{
    // Shown, every line goes in as it comes; hidden, the lines wait and go in when it shows.
    for (const bool shown : {true, false}) {
        TrafficView view;
        if (shown)
            view.show();
        const int total = TrafficView::MaxLines + 500;
        for (int i = 0; i < total; ++i)
            view.add(received("line " + std::to_string(i)));
        if (!shown) {
            EXPECT_TRUE(view.toPlainText().isEmpty());
            view.show();
        }
        EXPECT_EQ(view.document()->blockCount(), TrafficView::MaxLines) << shown;
        EXPECT_TRUE(view.document()->firstBlock().text().endsWith(" < line 500")) << shown;
        EXPECT_TRUE(view.document()->lastBlock().text().endsWith(
            QStringLiteral(" < line %1").arg(total - 1)))
            << shown;
    }
    // Lines of several rows go whole: the oldest line's rows all leave together.
    HexView hex;
    hex.show();
    for (int i = 0; i < HexView::MaxLines + 3; ++i)
        hex.addBytes(true, QByteArray(40, 'A'), 0); // three rows each
    EXPECT_EQ(hex.document()->blockCount(), HexView::MaxLines * 3);
    EXPECT_TRUE(hex.document()->firstBlock().text().contains(" >  0000  41"));
}

// A status report is one row however long, read by scrolling sideways.
TEST(TrafficViewTest, ALongLineIsOneRowAndScrollsSideways)
{
    TrafficPanel panel;
    panel.resize(900, 400);
    panel.show();
    onLine(panel, received("RES;STT;123456;" + std::string(400, '7')));
    for (const QPlainTextEdit *view : {static_cast<QPlainTextEdit *>(panel.textView()),
                                       static_cast<QPlainTextEdit *>(panel.hexView())}) {
        EXPECT_EQ(view->lineWrapMode(), QPlainTextEdit::NoWrap);
        QApplication::processEvents();
        // The first line's end is on the row of its start.
        const QTextBlock first = view->document()->firstBlock();
        QTextCursor end(first);
        end.movePosition(QTextCursor::EndOfBlock);
        EXPECT_EQ(view->cursorRect(end).top(), view->cursorRect(QTextCursor(first)).top())
            << view->objectName().toStdString();
    }
    // The hexadecimal pane is as wide as its rows; the text pane scrolls sideways.
    EXPECT_GT(panel.textView()->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(panel.hexView()->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(panel.textView()->document()->blockCount(), 1);
}

TEST(HexView, RowsOfSixteenBytesWithOffsetsAndCharacters)
{
    struct Case
    {
        const char *name;
        QByteArray line;
        QStringList rows; // after the time and direction
    };
    const Case cases[] = {
        {"short command",
         "AT^CMD;;03;01\r",
         {"0000  41 54 5E 43 4D 44 3B 3B 30 33 3B 30 31 0D        |AT^CMD;;03;01.|"}},
        {"exactly sixteen",
         "0123456789ABCD\r\n",
         {"0000  30 31 32 33 34 35 36 37 38 39 41 42 43 44 0D 0A  |0123456789ABCD..|"}},
        {"seventeen: a second row",
         "0123456789ABCDE\r\n",
         {"0000  30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 0D  |0123456789ABCDE.|",
          "0010  0A                                               |.|"}},
        {"control and high bytes",
         QByteArray("\x1b[2J\x00\xff\n", 7),
         {"0000  1B 5B 32 4A 00 FF 0A                             |.[2J...|"}},
    };
    for (const Case &c : cases) {
        QStringList shown = HexView::format(true, c.line, 0).split('\n');
        for (QString &row : shown)
            row = row.mid(16); // "HH:mm:ss.zzz >  "
        EXPECT_EQ(shown, c.rows) << c.name << "\n" << shown.join('\n').toStdString();
    }
    EXPECT_TRUE(HexView::format(false, "A\n", 0, true)
                    .contains(QRegularExpression(
                        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} <  0000  41 0A ")));
}

TEST(HexView, CutsReceivedBytesIntoLinesWithTheirEnds)
{
    struct Case
    {
        const char *name;
        std::vector<QByteArray> chunks;
        QStringList characters; // each line's character column
    };
    const Case cases[] = {
        {"CR LF", {"RES;1\r\n"}, {"|RES;1..|"}},
        {"split between CR and LF", {"RES;1\r", "\nRES;2\r\n"}, {"|RES;1..|", "|RES;2..|"}},
        {"CR alone", {"A\rB\n"}, {"|A.|", "|B.|"}},
        {"no end yet", {"RES;STT"}, {}},
    };
    for (const Case &c : cases) {
        HexView view;
        for (const QByteArray &chunk : c.chunks)
            view.addBytes(false, chunk, 0);
        view.catchUp(); // hidden, the lines wait
        QStringList shown = rows(view);
        for (QString &line : shown)
            line = line.mid(line.indexOf('|'));
        EXPECT_EQ(shown, c.characters) << c.name;
    }
    // A line the closing port cut off is shown then, and the next connection's starts afresh.
    HexView view;
    view.addBytes(false, "RES;ST", 0);
    view.portClosed(0);
    view.addBytes(false, "$PST;Rdy\r\n", 0);
    view.catchUp();
    EXPECT_EQ(lines(view).size(), 2);
    EXPECT_TRUE(lines(view).first().endsWith("|RES;ST|"));
}

// Paused, nothing is lost: the lines come in when it goes on; cleared, the view is empty; the
// polls hidden, the poll and its answer leave both panes and come back.
TEST(TrafficPanel, PausesClearsAndHidesThePolls)
{
    TrafficPanel panel;
    panel.show();
    auto *text = panel.textView();
    auto *hex = panel.hexView();
    onLine(panel, sent("AT^CMD;;03;01", TrafficRole::Poll));
    onLine(panel, received("RES;STT;123;FFFFFF", TrafficRole::Poll));
    onLine(panel, sent("AT^CMD;;05;07"));
    onLine(panel, received("RES;123;05;07;00000000;;;"));

    panel.findChild<QPushButton *>("trafficPause")->click();
    onLine(panel, sent("AT^CMD;;03;01", TrafficRole::Poll));
    onLine(panel, received("RES;123;06;13;0C"));
    EXPECT_EQ(lines(*text).size(), 4);
    EXPECT_EQ(lines(*hex).size(), 4);
    EXPECT_EQ(panel.findChild<QLabel *>("trafficHeld")->text(), "2 retidas");
    panel.findChild<QPushButton *>("trafficPause")->click();
    EXPECT_EQ(lines(*text).size(), 6);
    EXPECT_TRUE(lines(*text).last().endsWith("< RES;123;06;13;0C"));
    EXPECT_EQ(lines(*hex).size(), 6);
    EXPECT_EQ(panel.findChild<QLabel *>("trafficHeld")->text(), "");

    panel.findChild<QPushButton *>("trafficHidePolls")->click();
    for (const QPlainTextEdit *view :
         {static_cast<QPlainTextEdit *>(text), static_cast<QPlainTextEdit *>(hex)}) {
        EXPECT_EQ(lines(*view).size(), 3) << view->objectName().toStdString();
        EXPECT_FALSE(view->toPlainText().contains("03;01")) << view->objectName().toStdString();
        EXPECT_FALSE(view->toPlainText().contains("RES;STT")) << view->objectName().toStdString();
    }
    onLine(panel, sent("AT^CMD;;03;01", TrafficRole::Poll));
    EXPECT_EQ(lines(*text).size(), 3) << "hidden as it comes";
    panel.findChild<QPushButton *>("trafficHidePolls")->click();
    EXPECT_EQ(lines(*text).size(), 7);
    EXPECT_EQ(lines(*hex).size(), 7);

    panel.findChild<QPushButton *>("trafficClear")->click();
    EXPECT_TRUE(text->toPlainText().isEmpty());
    EXPECT_TRUE(hex->toPlainText().isEmpty());
    onLine(panel, sent("AT^CMD;;05;07"));
    EXPECT_EQ(lines(*text).size(), 1);
}

// One match drives both panes; Próxima moves both; both go on following the newest line
// unless the technician scrolled up.
TEST(TrafficPanel, OneFindMovesBothPanesWhichKeepFollowing)
{
    TrafficPanel panel;
    panel.resize(1000, 300);
    panel.show();
    for (int i = 0; i < 60; ++i) {
        onLine(panel, sent("AT^CMD;;03;01", TrafficRole::Poll));
        onLine(panel, received("RES;STT;123;" + std::to_string(i) + ";" + std::string(30, 'x'),
                               TrafficRole::Poll));
        if (i % 20 == 5) {
            panel.textView()->add({TrafficDirection::Note, "nota " + std::to_string(i), At});
            onLine(panel, sent("AT^CMD;;05;07"));
        }
    }
    QApplication::processEvents();
    auto *text = panel.textView();
    auto *hex = panel.hexView();
    EXPECT_TRUE(atBottom(*text));
    EXPECT_TRUE(atBottom(*hex));

    auto *find = panel.findChild<QLineEdit *>("trafficFind");
    find->setText("05;07");
    QTest::keyClick(find, Qt::Key_Return);
    const auto sameLine = [&] {
        const LineLog::Line *t = text->lineAtRow(selectedRow(*text));
        const LineLog::Line *h = hex->lineAtRow(selectedRow(*hex));
        return t && h && t->key == h->key && t->key == ">AT^CMD;;05;07" &&
               text->rankFromEnd(selectedRow(*text)) == hex->rankFromEnd(selectedRow(*hex));
    };
    EXPECT_TRUE(sameLine());
    EXPECT_EQ(hex->rankFromEnd(selectedRow(*hex)), 2) << "the first of three, counted from the end";
    const int first = selectedRow(*hex);
    panel.findChild<QPushButton *>("trafficFindNext")->click();
    EXPECT_TRUE(sameLine());
    EXPECT_EQ(hex->rankFromEnd(selectedRow(*hex)), 1);
    EXPECT_GT(selectedRow(*hex), first);
    QTest::keyClick(find, Qt::Key_Return);
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_EQ(hex->rankFromEnd(selectedRow(*hex)), 2) << "round from the start";
    EXPECT_TRUE(sameLine());

    // Text only the bytes hold is found in the hexadecimal pane.
    EXPECT_TRUE(panel.find("0D 0A"));
    EXPECT_TRUE(hex->textCursor().selectedText().contains("0D 0A"));
    // Copied, the line goes whole: from its first row, with the time, to its last.
    const QStringList copied = panel.copySelectedLines().split('\n');
    EXPECT_TRUE(
        copied.first().contains(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} [<>]  0000  ")))
        << copied.first().toStdString();
    EXPECT_TRUE(copied.last().contains("0D 0A") || copied.last().contains(" 0A "));
    EXPECT_FALSE(panel.find("nada disso"));

    // A match above the newest lines holds both panes there, as scrolling up to it would.
    text->moveCursor(QTextCursor::Start);
    ASSERT_TRUE(panel.find("05;07"));
    const int heldAt = text->verticalScrollBar()->value();
    onLine(panel, sent("AT^CMD;;03;01", TrafficRole::Poll));
    QApplication::processEvents();
    EXPECT_EQ(text->verticalScrollBar()->value(), heldAt);
    EXPECT_FALSE(atBottom(*text));
    EXPECT_FALSE(atBottom(*hex));
    EXPECT_TRUE(sameLine());
    // Back at the bottom, a pane follows again.
    text->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    hex->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    onLine(panel, sent("AT^CMD;;03;01", TrafficRole::Poll));
    QApplication::processEvents();
    EXPECT_TRUE(atBottom(*text));
    EXPECT_TRUE(atBottom(*hex));
    // Scrolled up by the technician, a pane stays where it is; back at the bottom, it follows.
    text->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int up = text->verticalScrollBar()->value();
    onLine(panel, sent("AT^CMD;;03;01", TrafficRole::Poll));
    QApplication::processEvents();
    EXPECT_EQ(text->verticalScrollBar()->value(), up);
    EXPECT_FALSE(text->following());
    text->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    onLine(panel, sent("AT^CMD;;03;01", TrafficRole::Poll));
    QApplication::processEvents();
    EXPECT_TRUE(atBottom(*text));

    // Held up there, then Fechar and Abrir with the panel hidden: shown again, both panes are at
    // the new connection's newest line.
    text->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    hex->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    panel.setPortOpen(true, 0);
    panel.setPortOpen(false, 0);
    panel.hide();
    panel.setPortOpen(true, 0);
    for (int i = 0; i < 30; ++i)
        onLine(panel, received("RES;STT;123;depois" + std::to_string(i)));
    panel.show();
    QApplication::processEvents();
    EXPECT_TRUE(text->document()->lastBlock().text().endsWith("depois29"));
    EXPECT_TRUE(atBottom(*text));
    EXPECT_TRUE(atBottom(*hex));
    // A match among the newest lines leaves them following.
    ASSERT_TRUE(panel.find("depois29"));
    EXPECT_TRUE(text->following());
    EXPECT_TRUE(hex->following());
}

// Enter sends through the session's sender; Up and Down go through what was typed; a write
// asks first, with "Não enviar" as the default.
TEST(TrafficPanel, TypedCommandsHistoryAndTheWriteQuestion)
{
    TrafficPanel panel;
    panel.show();
    QStringList sentCommands;
    panel.setSender([&](const QString &command) { sentCommands << command; });
    auto *line = panel.findChild<QLineEdit *>("trafficCommand");
    for (const char *command : {"AT^$PSTRdy", "AT^CMD;;06;02"}) {
        line->setText(command);
        QTest::keyClick(line, Qt::Key_Return);
    }
    EXPECT_EQ(sentCommands, (QStringList{"AT^$PSTRdy", "AT^CMD;;06;02"}));
    EXPECT_TRUE(line->text().isEmpty());
    line->setText("AT^");
    QTest::keyClick(line, Qt::Key_Up);
    EXPECT_EQ(line->text(), "AT^CMD;;06;02");
    QTest::keyClick(line, Qt::Key_Up);
    QTest::keyClick(line, Qt::Key_Up);
    EXPECT_EQ(line->text(), "AT^$PSTRdy");
    QTest::keyClick(line, Qt::Key_Down);
    QTest::keyClick(line, Qt::Key_Down);
    EXPECT_EQ(line->text(), "AT^") << "back to what was being typed";

    panel.sendAnswered("AT^X", "Não enviado: a leitura da unidade está em andamento; espere o fim");
    EXPECT_EQ(panel.findChild<QLabel *>("trafficCommandNote")->text(),
              "Não enviado: a leitura da unidade está em andamento; espere o fim");

    // The real question: Enter on it takes the default, and nothing goes.
    QString defaultButton;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        defaultButton = box->defaultButton()->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_FALSE(panel.sendTyped("AT^PRG;;10;80#FFFFFF"));
    EXPECT_EQ(defaultButton, "Não enviar");
    EXPECT_EQ(sentCommands.size(), 2);
    panel.setConfirm([](const QString &) { return true; });
    EXPECT_TRUE(panel.sendTyped("at^prg;;10;80#FFFFFF"));
    EXPECT_EQ(sentCommands.last(), "at^prg;;10;80#FFFFFF");
}

// A saved file names every unit whose lines it holds, and every line carries its date.
TEST(TrafficPanel, ASavedFileNamesEveryUnitAndDatesItsLines)
{
    TrafficPanel panel;
    panel.setUnit("KV4820", "111");
    onLine(panel, received("RES;STT;111;FFFFFF"));
    panel.setUnit("KV4820", "222"); // another unit after a swap
    onLine(panel, received("RES;STT;222;FFFFFF"));
    QTemporaryDir dir;
    for (const bool hex : {false, true}) {
        const QString path = dir.filePath(hex ? "hex.txt" : "texto.txt");
        ASSERT_EQ(panel.saveTo(path, hex), QString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(lines.value(0), "# KV4820 ESN 111; KV4820 ESN 222") << hex;
        const QRegularExpression dated("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} < ");
        EXPECT_TRUE(dated.match(lines.value(1)).hasMatch()) << lines.value(1).toStdString();
        EXPECT_EQ(lines.filter(dated).size(), 2) << hex;
    }
    QFile file(dir.filePath("texto.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QString::fromUtf8(file.readAll()).contains("2024-05-06 09:05:03.007 < RES;STT;222"));
}

// On a real line: a typed command goes through the session, its answer shows in both panes and
// in the status field and moves nothing in the dialogue; hidden, the polls leave both panes.
TEST_F(WindowOnALine, ATypedCommandIsAnsweredInTheTrafficAndThePollsHide)
{
    startTracker();
    startWindow();
    openPort();
    ASSERT_TRUE(waitForReadBack());
    click("trafficToggle");
    auto *text = find<TrafficView>("trafficText");
    auto *hex = find<HexView>("trafficHex");
    ASSERT_TRUE(waitUntil([&] { return text->isVisible(); }));

    auto *line = find<QLineEdit>("trafficCommand");
    line->setText("AT^$PSTVer;2739");
    QTest::keyClick(line, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        return text->toPlainText().contains("< $PST;Ver;KV4820_") &&
               hex->toPlainText().contains("|$PST;Ver;KV4820");
    })) << text->toPlainText().right(1500).toStdString();
    EXPECT_TRUE(text->toPlainText().contains("> AT^$PSTVer;2739"));
    EXPECT_TRUE(hex->toPlainText().contains("|AT^$PSTVer;2739.|"));
    EXPECT_TRUE(waitUntil(
        [&] { return find<QLabel>("trafficCommandNote")->text() == "Enviado: AT^$PSTVer;2739"; }));
    EXPECT_TRUE(waitUntil([&] {
        return QString::fromStdString(model().txtDevice(3).text)
            .startsWith("Resposta a AT^$PSTVer;2739: $PST;Ver;KV4820_");
    }));
    EXPECT_FALSE(text->toPlainText().contains("> AT^PRG")) << "the answer moved no write";

    click("trafficHidePolls");
    const auto polls = [](const QString &shown) {
        return shown.contains("AT^CMD;;03;01") || shown.contains("RES;STT;");
    };
    EXPECT_FALSE(polls(text->toPlainText()));
    EXPECT_FALSE(polls(hex->toPlainText()));
    // Polls go on meanwhile and stay hidden; shown again, they are all there.
    QTest::qWait(1000);
    EXPECT_FALSE(polls(text->toPlainText())) << text->toPlainText().right(1000).toStdString();
    EXPECT_FALSE(polls(hex->toPlainText())) << hex->toPlainText().right(1000).toStdString();
    click("trafficHidePolls");
    EXPECT_TRUE(polls(text->toPlainText()));
    EXPECT_TRUE(polls(hex->toPlainText()));
}

#include <QTextBlock>

#include <gtest/gtest.h>

#include "qt/window/hexview.h"
#include "qt/window/trafficview.h"

using quorvel::HexView;
using quorvel::TrafficDirection;
using quorvel::TrafficEntry;
using quorvel::TrafficView;

TEST(TrafficViewTest, LinesCarryMillisecondsAndDirection)
{
    const quorvel::LocalTime t{2024, 5, 6, 9, 5, 3, 7};
    EXPECT_EQ(TrafficView::format({TrafficDirection::Sent, "AT^CMD;;03;01", t}),
              "09:05:03.007 > AT^CMD;;03;01");
    EXPECT_EQ(TrafficView::format({TrafficDirection::Received, "RES;STT;1;<b>", t}),
              "09:05:03.007 < RES;STT;1;<b>");
    EXPECT_EQ(TrafficView::format({TrafficDirection::Note, "Não foi possível", t}),
              "09:05:03.007 ! Não foi possível");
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
            view.add({TrafficDirection::Received, "line " + std::to_string(i), {}});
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

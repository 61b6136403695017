#include <QTextBlock>

#include <gtest/gtest.h>

#include "qt/window/trafficview.h"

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

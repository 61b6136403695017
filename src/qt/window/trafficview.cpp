/*
 * Turns each traffic entry into a row of the line log: format gives the time-of-day text that is
 * shown, dated gives the same text with the date for saved files, and key gives the
 * direction-and-characters tag that the hexadecimal view knows the same line by. add builds the
 * row from these three and appends it. createToggle makes the status-bar button whose arrow flips
 * whenever its checked state changes.
 */
#include "qt/window/trafficview.h"

#include <QFontDatabase>
#include <QToolButton>

namespace quorvel {

TrafficView::TrafficView(QWidget *parent) : LineLog(parent)
{
    setObjectName(QStringLiteral("trafficText"));
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setMinimumHeight(fontMetrics().lineSpacing() * 5);
}

QString TrafficView::format(const TrafficEntry &entry)
{
    const LocalTime &t = entry.time;
    // Sent gets ">", Received gets "<", and any other direction gets "!".
    const char *mark = entry.direction == TrafficDirection::Sent       ? ">"
                       : entry.direction == TrafficDirection::Received ? "<"
                                                                       : "!";
    // Time fields are zero-padded, so a sent "AT" at 9:05:03 and 7 ms gives "09:05:03.007 > AT".
    return QString::asprintf("%02d:%02d:%02d.%03d %s ", t.hour, t.minute, t.second, t.millisecond,
                             mark) +
           QString::fromStdString(entry.text);
}

QString TrafficView::dated(const TrafficEntry &entry)
{
    const LocalTime &t = entry.time;
    return QString::asprintf("%04d-%02d-%02d ", t.year, t.month, t.day) + format(entry);
}

QString TrafficView::key(bool sent, const QByteArray &characters)
{
    return (sent ? QLatin1Char('>') : QLatin1Char('<')) + QString::fromLatin1(characters);
}

void TrafficView::add(const TrafficEntry &entry)
{
    // Plain text: whatever the line carried is shown as it came.
    Line line{format(entry), dated(entry), QString(), entry.role == TrafficRole::Poll, QString()};
    // A note keeps an empty key; only sent and received lines carry one.
    if (entry.direction != TrafficDirection::Note)
        line.key =
            key(entry.direction == TrafficDirection::Sent, QByteArray::fromStdString(entry.text));
    append(std::move(line));
}

QToolButton *TrafficView::createToggle(QWidget *parent)
{
    auto *toggle = new QToolButton(parent);
    toggle->setObjectName(QStringLiteral("trafficToggle"));
    toggle->setText(QStringLiteral("&Tráfego"));
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::UpArrow);
    QObject::connect(toggle, &QToolButton::toggled, toggle, [toggle](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::UpArrow);
    });
    return toggle;
}

} // namespace quorvel

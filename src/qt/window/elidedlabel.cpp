/*
 * Draws a label's text with its middle elided when it is too wide, while text() keeps the whole;
 * the tooltip carries the whole text plus any extra detail.
 */
#include "qt/window/elidedlabel.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace quorvel {

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // An Ignored width lets the bar shrink the label below its text width, which is what brings
    // elision into play.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void ElidedLabel::setTextAndTip(const QString &text, const QString &more)
{
    if (this->text() != text)
        setText(text);
    // A tip that would only repeat the text is the text alone; otherwise the extra detail goes on
    // a second line.
    const QString tip = more.isEmpty() || more == text ? text : text + QLatin1Char('\n') + more;
    if (toolTip() != tip)
        setToolTip(tip);
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for a few characters either side of the ellipsis; the bar shares out the rest.
    const QSize full = QLabel::minimumSizeHint();
    // Takes the smaller of the natural width and the sample's width, so a short text never asks
    // for more room than it needs.
    return {std::min(full.width(), fontMetrics().horizontalAdvance(QStringLiteral("0000…0000"))),
            full.height()};
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    const QString shown = shownText();
    // Text that fits is painted by QLabel as usual.
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}

} // namespace quorvel

/*
 * Draws the lamp as a rounded box in its colour, outlined in the palette's dark colour, a square
 * sized from the font's height.
 */
#include "qt/window/lamp.h"

#include <QPainter>

namespace quorvel {

Lamp::Lamp(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Lamp::setColour(const QColor &colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
}

QSize Lamp::sizeHint() const
{
    const int side = fontMetrics().height() + 4;
    return {side, side};
}

void Lamp::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_colour.isValid() ? m_colour : palette().color(QPalette::Base);
    if (!isEnabled())
        fill = fill.lighter(150);
    painter.setPen(palette().color(QPalette::Dark));
    painter.setBrush(fill);
    // Inset half a pixel so the one-pixel outline is drawn whole inside the widget's rectangle.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

} // namespace quorvel

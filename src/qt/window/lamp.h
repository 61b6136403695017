// An indicator lamp of the device band: a small coloured box, as the port and traffic lamps have
// always been drawn.
#pragma once

#include <QColor>
#include <QWidget>

namespace quorvel {

class Lamp : public QWidget
{
    Q_OBJECT
public:
    explicit Lamp(QWidget *parent = nullptr);

    // An invalid colour shows the palette's base colour.
    void setColour(const QColor &colour);
    QColor colour() const { return m_colour; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_colour;
};

} // namespace quorvel

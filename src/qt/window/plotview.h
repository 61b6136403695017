// Live plots of the report values: one small plot per series, stacked on one time axis, so that
// each keeps its own scale and unit (3000 RPM beside 90 ºC). Painted here, point by point, with
// no plotting library and no OpenGL; thousands of points are thinned to a few per pixel column.
// Follows the newest report unless paused or zoomed into a stretch; the mouse, or the arrow keys,
// read a value with its time.
#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QHash>
#include <QRect>
#include <QStaticText>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qt/window/plotdata.h"

class QPainter;

namespace quorvel {

class PlotView : public QWidget
{
    Q_OBJECT
public:
    explicit PlotView(const PlotData &data, QWidget *parent = nullptr);

    void setShown(const QStringList &keys);
    const QStringList &shown() const { return m_shown; }
    void setSpan(std::chrono::milliseconds span);
    std::chrono::milliseconds span() const { return m_span; }
    // Paused, the view stays where it is while reports go on being collected.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    // A stretch of time shown whole, whatever arrives; resetZoom() goes back to the span.
    void zoomTo(std::int64_t from, std::int64_t to);
    void zoomBy(double factor);
    void resetZoom();
    bool isZoomed() const { return m_zoom.has_value(); }
    // The times at the left and right edges, milliseconds since the epoch.
    std::pair<std::int64_t, std::int64_t> visibleRange() const;

    // The value of each series shown nearest the cursor, with its time ("" without a cursor).
    QString readout() const;
    // Puts the read-out cursor on the report nearest t; none to take it away.
    void setCursorTime(std::optional<std::int64_t> t);

    // A report came in: drawn if it is in view.
    void dataChanged();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Paused, zoomed or the cursor moved: the panel's buttons and read-out follow.
    void viewChanged();
    void pauseRequested(bool paused);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    // What every part of one frame shares: where the plots go, the time shown, and its ticks.
    struct Frame
    {
        QRect area;
        std::int64_t from = 0;
        std::int64_t to = 0;
        double xScale = 1; // pixels per millisecond
        QColor text;
        QColor grid;
        std::vector<std::int64_t> timeTicks;
        int x(std::int64_t t) const
        {
            const double dx = static_cast<double>(t - from) * xScale;
            return area.left() + static_cast<int>(std::lround(dx));
        }
    };
    // One series' plot: its box and the values at its bottom and top.
    struct Strip
    {
        QRect box;
        double low = 0;
        double high = 1;
        double y(double v) const { return box.bottom() - (v - low) / (high - low) * box.height(); }
    };
    Frame frame(std::int64_t from, std::int64_t to) const;
    void paintStrip(QPainter &p, const Frame &f, const PlotData::Series &s, const QColor &colour,
                    const QRect &titleRow, const QRect &box) const;
    void paintLine(QPainter &p, const Frame &f, const PlotData::Series &s, const QColor &colour,
                   const Strip &strip, std::size_t first, std::size_t last) const;
    void paintCursorValue(QPainter &p, const Frame &f, const PlotData::Series &s,
                          const QColor &colour, const Strip &strip) const;
    void paintTimeAxis(QPainter &p, const Frame &f, int axis) const;
    void paintOverlays(QPainter &p, const Frame &f, int axis) const;
    QRect plotArea() const;
    // Text centred on the rectangle's height, placed across it as flags say.
    void drawLabel(QPainter &p, const QRect &rect, int flags, const QString &text) const;
    std::int64_t timeAt(int x) const;
    int xAt(std::int64_t t) const;
    // The report times near t, for the cursor: one step earlier or later.
    std::optional<std::int64_t> stepFrom(std::int64_t t, int steps) const;

    const PlotData &m_data;
    QStringList m_shown;
    std::chrono::milliseconds m_span = std::chrono::minutes(5);
    bool m_paused = false;
    std::int64_t m_pausedAt = 0;
    std::optional<std::pair<std::int64_t, std::int64_t>> m_zoom;
    std::optional<std::int64_t> m_cursor;
    std::optional<int> m_dragFrom;
    // Following the reports, the view is drawn again once they have moved it by a pixel: over
    // 15 minutes that is every 0.9 s, not at every report.
    std::int64_t m_paintedEnd = 0;
    QBasicTimer m_catchUp;
    mutable QHash<QString, QStaticText> m_labels;
    mutable QHash<QString, QStaticText> m_boldLabels;
    int m_dragTo = 0;
};

} // namespace quorvel

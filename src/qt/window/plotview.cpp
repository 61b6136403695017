/*
 * Draws the ticked series as stacked strips over one time axis, and handles the cursor, keyboard
 * steps, zoom by drag, button and wheel, and pause. The time shown always comes from visibleRange:
 * the zoom if one is set, else the span ending at the paused time or at the newest report.
 * paintEvent works out a Frame once per paint, with the scale, the grid colour and the time ticks.
 * Each strip then gets its own value scale, grid, line and cursor tag, and the overlays are drawn
 * last. While live, dataChanged repaints only once the newest data has moved a pixel, with a timer
 * for the rest, and labels are kept as prepared static text.
 */
#include "qt/window/plotview.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "qt/report/reportrow.h"
#include "qt/window/plotdata.h"

namespace quorvel {

namespace {

// Each strip needs at least 72 pixels plus an 8-pixel gap, so three strips ask for 240 pixels plus
// two text lines.
constexpr int StripMinHeight = 72;
constexpr int StripGap = 8;
constexpr int TickLength = 4;
// Narrower zooms are widened around their middle to this width.
constexpr std::int64_t MinZoomMs = 2000;

const std::array<QColor, 8> &seriesColours()
{
    // Told apart on a white background, and by people who see red and green alike.
    static const std::array<QColor, 8> colours{QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28),
                                               QColor(0x2c, 0xa0, 0x2c), QColor(0x94, 0x67, 0xbd),
                                               QColor(0xff, 0x7f, 0x0e), QColor(0x8c, 0x56, 0x4b),
                                               QColor(0x17, 0xbe, 0xcf), QColor(0x7f, 0x7f, 0x7f)};
    return colours;
}

// 1, 2 or 5 times a power of ten, near range / count.
double niceStep(double range, int count)
{
    // For example, range 37 with count 4 gives raw 9.25 and power 1; 1, 2 and 5 fall short, so the
    // step is 10.
    const double raw = range / std::max(1, count);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw)
            return m * power;
    return 10 * power;
}

QString tickText(double value, double step)
{
    // The decimals follow the step: 0.2 gives 1 decimal, 0.05 gives 2, and a step of 1 or more
    // gives none.
    const int decimals =
        step >= 1 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step))));
    QString text = QString::number(value, 'f', decimals);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString timeText(std::int64_t t, bool millis = false)
{
    // millis adds milliseconds for the cursor's tag and the read-out; the axis labels go to the
    // second.
    return QDateTime::fromMSecsSinceEpoch(t).toString(millis ? QStringLiteral("HH:mm:ss.zzz")
                                                             : QStringLiteral("HH:mm:ss"));
}

QString withUnit(double value, const QString &unit)
{
    const QString number = report::plainNumber(value);
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

QString title(const PlotData::Series &s)
{
    return s.unit.isEmpty() ? s.label : QStringLiteral("%1 (%2)").arg(s.label, s.unit);
}

} // namespace

// Strong focus so that a click or Tab brings the keys here; mouse tracking so that the cursor
// follows the pointer without a button held; the paint fills the whole rect, so the widget is
// marked opaque.
PlotView::PlotView(const PlotData &data, QWidget *parent) : QWidget(parent), m_data(data)
{
    setObjectName(QStringLiteral("plotView"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Gráficos dos relatórios"));
}

void PlotView::setShown(const QStringList &keys)
{
    // The same keys again, as seriesAppeared may send, cause no repaint.
    if (keys == m_shown)
        return;
    m_shown = keys;
    // The minimum height depends on the number of strips, so the layout must ask again.
    updateGeometry();
    update();
    emit viewChanged();
}

void PlotView::setSpan(std::chrono::milliseconds span)
{
    m_span = span;
    update();
    emit viewChanged();
}

void PlotView::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    // Taken at each change, on resume as well, where it goes unused because visibleRange reads it
    // only while paused.
    m_pausedAt = m_data.newest();
    update();
    emit viewChanged();
}

void PlotView::zoomTo(std::int64_t from, std::int64_t to)
{
    // For example, 10 000 to 11 000 has middle 10 500 and becomes 9 500 to 11 500.
    if (to - from < MinZoomMs) {
        const std::int64_t middle = (from + to) / 2;
        from = middle - MinZoomMs / 2;
        to = middle + MinZoomMs / 2;
    }
    m_zoom = std::pair{from, to};
    update();
    emit viewChanged();
}

void PlotView::zoomBy(double factor)
{
    const auto [from, to] = visibleRange();
    // Each side of the cursor scales by the factor, so the cursor's time stays at the same spot.
    // For example, the range 0 to 60 000 with the cursor at 15 000 and a factor of 0.5 gives 7 500
    // to 37 500.
    const std::int64_t centre = m_cursor.value_or((from + to) / 2);
    const double left = static_cast<double>(centre - from) * factor;
    const double right = static_cast<double>(to - centre) * factor;
    if (factor > 1 && !m_zoom)
        return; // already the whole span
    // Zooming out to the chosen span or beyond drops the fixed zoom and follows the span again.
    // For example, a 3-minute zoom of a 5-minute span, doubled, reaches 6 minutes and resets.
    if (factor > 1 &&
        static_cast<double>(to - from) * factor >= static_cast<double>(m_span.count())) {
        resetZoom();
        return;
    }
    zoomTo(centre - static_cast<std::int64_t>(left), centre + static_cast<std::int64_t>(right));
}

void PlotView::resetZoom()
{
    if (!m_zoom)
        return;
    m_zoom.reset();
    update();
    emit viewChanged();
}

std::pair<std::int64_t, std::int64_t> PlotView::visibleRange() const
{
    if (m_zoom)
        return *m_zoom;
    // Live, the end follows the newest report, not the clock, so the view moves only when reports
    // arrive.
    std::int64_t end = m_paused ? m_pausedAt : m_data.newest();
    // With no report yet the newest time is 0, so the clock supplies the end.
    if (end == 0)
        end = QDateTime::currentMSecsSinceEpoch();
    return {end - m_span.count(), end};
}

void PlotView::dataChanged()
{
    const auto [from, to] = visibleRange();
    // A report up to a second past the end still repaints, since range takes one point past the
    // edge and that point can change the line drawn up to it.
    if (m_paused || m_zoom) {
        // Only a report that lands in view shows.
        if (m_data.newest() >= from && m_data.newest() <= to + 1000)
            update();
        return;
    }
    // Live, a repaint is due once the end has moved a pixel since the last paint. For example, 5
    // minutes over 600 pixels is 500 ms per pixel; with m_paintedEnd at 1 000 000 and to at 1 000
    // 200, wait is 300 ms, so the timer repaints then unless a paint comes first.
    const double msPerPixel = static_cast<double>(to - from) / std::max(1, plotArea().width());
    const double wait = static_cast<double>(m_paintedEnd) + msPerPixel - static_cast<double>(to);
    if (wait <= 0)
        update();
    else if (!m_catchUp.isActive())
        m_catchUp.start(static_cast<int>(wait) + 1, this); // the newest value shows all the same
}

void PlotView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_catchUp.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // Stopped at once, so the timer fires one time only.
    m_catchUp.stop();
    update();
}

QSize PlotView::minimumSizeHint() const
{
    // With nothing shown there is still room for one strip, so the hint text fits.
    const int strips = std::max<qsizetype>(1, m_shown.size());
    return {fontMetrics().horizontalAdvance(QLatin1Char('0')) * 40,
            strips * (StripMinHeight + StripGap) + fontMetrics().height() * 2};
}

QSize PlotView::sizeHint() const
{
    const QSize minimum = minimumSizeHint();
    return {std::max(minimum.width(), 640), std::max(minimum.height(), 320)};
}

QRect PlotView::plotArea() const
{
    const QFontMetrics fm = fontMetrics();
    // The left margin holds a label as wide as "-000000.0" plus the tick; both sizes are kept at
    // 10 pixels or more, so a tiny widget never gets a negative area.
    const int left = fm.horizontalAdvance(QStringLiteral("-000000.0")) + TickLength + 6;
    const int bottom = fm.height() + TickLength + 6;
    return QRect(left, 4, std::max(10, width() - left - 16), std::max(10, height() - bottom - 4));
}

std::int64_t PlotView::timeAt(int x) const
{
    const QRect area = plotArea();
    const auto [from, to] = visibleRange();
    // Clamped, so a position left or right of the area maps to from or to.
    const double f = std::clamp(static_cast<double>(x - area.left()) / area.width(), 0.0, 1.0);
    return from + static_cast<std::int64_t>(f * static_cast<double>(to - from));
}

int PlotView::xAt(std::int64_t t) const
{
    const QRect area = plotArea();
    const auto [from, to] = visibleRange();
    // Not clamped: a time outside the range gives an x outside the area, and paintLine's clip
    // hides it.
    return area.left() +
           static_cast<int>(std::lround(static_cast<double>(t - from) /
                                        static_cast<double>(to - from) * area.width()));
}

void PlotView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    p.setRenderHint(QPainter::Antialiasing, false);
    const auto [from, to] = visibleRange();
    // dataChanged measures from m_paintedEnd, and a pending catch-up is dropped because this paint
    // covers it.
    m_paintedEnd = to;
    m_catchUp.stop();
    const Frame f = frame(from, to);

    std::vector<const PlotData::Series *> series;
    for (const QString &key : m_shown)
        if (const PlotData::Series *s = m_data.find(key))
            series.push_back(s);
    // Keys with no series yet are skipped; when none is left, a hint is shown in place of empty
    // strips.
    if (series.empty()) {
        p.setPen(f.text);
        p.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                   m_data.series().empty()
                       ? QStringLiteral("Nenhum relatório de status ainda: os valores aparecem "
                                        "aqui assim que a unidade os envia.")
                       : QStringLiteral("Marque à esquerda as séries a mostrar."));
        return;
    }

    const int strips = static_cast<int>(series.size());
    // For example, an area 400 pixels high with 3 strips gives (400 - 16) / 3 = 128 pixels each.
    const int stripHeight = (f.area.height() - (strips - 1) * StripGap) / strips;
    const QFontMetrics fm = fontMetrics();
    for (int i = 0; i < strips; ++i) {
        // Colours by place in the view, so that no two plots shown look alike.
        const QColor colour = seriesColours()[static_cast<std::size_t>(i) % seriesColours().size()];
        const int top = f.area.top() + i * (stripHeight + StripGap);
        const QRect titleRow(f.area.left(), top, f.area.width(), fm.height());
        const QRect box(f.area.left(), top + fm.height() + 2, f.area.width(),
                        stripHeight - fm.height() - 2);
        paintStrip(p, f, *series[static_cast<std::size_t>(i)], colour, titleRow, box);
    }

    // The time axis under the last plot, and what lies over all of them.
    const int axis = f.area.top() + strips * stripHeight + (strips - 1) * StripGap;
    paintTimeAxis(p, f, axis);
    paintOverlays(p, f, axis);
}

PlotView::Frame PlotView::frame(std::int64_t from, std::int64_t to) const
{
    Frame f;
    f.area = plotArea();
    f.from = from;
    f.to = to;
    // Time to pixel column, worked out once: thousands of points go through it.
    f.xScale = static_cast<double>(f.area.width()) / static_cast<double>(to - from);
    f.text = palette().color(QPalette::Text);
    // The grid a light mix of the frame's colour into the background, opaque: a translucent line
    // is blended pixel by pixel, which made the grid cost more than all the points.
    const QColor base = palette().color(QPalette::Base);
    const QColor mid = palette().color(QPalette::Mid);
    f.grid = QColor((base.red() * 2 + mid.red()) / 3, (base.green() * 2 + mid.green()) / 3,
                    (base.blue() * 2 + mid.blue()) / 3);

    // Time ticks: a round step with room for its label, on whole local minutes and seconds.
    const int labelWidth = fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 24;
    // The first step wide enough for a label is taken, or the last one if none is. For example,
    // 600 pixels over 5 minutes is 0.002 px/ms; with an 80-pixel label, 30 s gives 60 pixels, too
    // few, and 60 s gives 120, so ticks fall every minute.
    std::int64_t timeStep = 1000;
    for (std::int64_t step :
         {1000, 2000, 5000, 10000, 15000, 30000, 60000, 120000, 300000, 600000, 900000, 1800000}) {
        timeStep = step;
        if (static_cast<double>(step) * f.xScale >= labelWidth)
            break;
    }
    // The UTC offset is added before rounding and taken off after, so ticks fall on whole local
    // minutes and seconds.
    const std::int64_t offset = QDateTime::fromMSecsSinceEpoch(from).offsetFromUtc() * 1000LL;
    // The first multiple of the step after from: with from at 10:03:20 local and a 60 s step, the
    // first tick is 10:04:00.
    for (std::int64_t t = ((from + offset) / timeStep + 1) * timeStep - offset; t <= to;
         t += timeStep)
        f.timeTicks.push_back(t);
    return f;
}

void PlotView::paintStrip(QPainter &p, const Frame &f, const PlotData::Series &s,
                          const QColor &colour, const QRect &titleRow, const QRect &box) const
{
    const QFontMetrics fm = fontMetrics();
    const auto [first, last] = PlotData::range(s, f.from, f.to);
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    std::optional<double> latest;
    for (std::size_t k = first; k < last; ++k) {
        const double v = s.points[k].value;
        if (std::isnan(v))
            continue;
        // Points outside [from, to], which range adds on each side, carry the line to the edge but
        // do not set the scale.
        if (s.points[k].t >= f.from && s.points[k].t <= f.to) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    // The title's value is the last point at or before the view's end; if that point is a gap, it
    // shows "sem valor" even when older values exist.
    for (auto it = s.points.rbegin(); it != s.points.rend(); ++it)
        if (it->t <= f.to) {
            if (!std::isnan(it->value))
                latest = it->value;
            break;
        }
    // With no value in view the scale is 0 to 1, so the grid still draws. A flat series is padded
    // by 5% of its value, at least 1: a constant 90 gives 85.5 to 94.5.
    if (!std::isfinite(low)) {
        low = 0;
        high = 1;
    } else if (high - low < 1e-9) {
        const double pad = std::max(1.0, std::fabs(high) * 0.05);
        low -= pad;
        high += pad;
    }
    // Roughly one value tick per two text lines of strip height.
    const double yStep = niceStep(high - low, std::max(1, box.height() / (fm.height() * 2)));
    // The ends are rounded outward to whole steps, so the top and bottom grid lines carry labels:
    // 85.5 to 94.5 with a step of 2 becomes 84 to 96.
    const Strip strip{box, std::floor(low / yStep) * yStep, std::ceil(high / yStep) * yStep};

    // Title with the unit, and the latest value on the right.
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(colour.darker(130));
    drawLabel(p, titleRow, Qt::AlignLeft | Qt::AlignVCenter, title(s));
    p.setFont(font());
    p.setPen(f.text);
    drawLabel(p, titleRow, Qt::AlignRight | Qt::AlignVCenter,
              latest ? withUnit(*latest, s.unit) : QStringLiteral("sem valor"));

    // Grid, value ticks and the frame.
    p.setPen(f.grid);
    for (std::int64_t t : f.timeTicks)
        p.drawLine(f.x(t), box.top(), f.x(t), box.bottom());
    // The extra half step keeps the top line when repeated additions land just over strip.high.
    for (double v = strip.low; v <= strip.high + yStep / 2; v += yStep) {
        const int y = static_cast<int>(std::lround(strip.y(v)));
        p.setPen(f.grid);
        p.drawLine(box.left(), y, box.right(), y);
        p.setPen(f.text);
        p.drawLine(box.left() - TickLength, y, box.left(), y);
        drawLabel(p, QRect(0, y - fm.height() / 2, box.left() - TickLength - 3, fm.height()),
                  Qt::AlignRight | Qt::AlignVCenter, tickText(v, yStep));
    }
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(box);

    paintLine(p, f, s, colour, strip, first, last);
    paintCursorValue(p, f, s, colour, strip);
}

void PlotView::paintLine(QPainter &p, const Frame &f, const PlotData::Series &s,
                         const QColor &colour, const Strip &strip, std::size_t first,
                         std::size_t last) const
{
    // The line, thinned to the first, lowest, highest and last point of each pixel column;
    // it stops at a gap and starts again after it.
    p.save();
    // Clipped one pixel inside the frame's left and top, so the line does not draw over that
    // border.
    p.setClipRect(strip.box.adjusted(1, 1, 0, 0));
    QPolygonF line;
    const auto flush = [&] {
        if (line.size() == 1)
            p.drawEllipse(line.front(), 2.0, 2.0); // a lone value between gaps
        else if (line.size() > 1)
            p.drawPolyline(line);
        line.clear();
    };
    // Dense, a line is a column of pixels anyway: drawn without smoothing, and a point that
    // lands on the pixel of the one before is left out.
    const std::size_t columns = static_cast<std::size_t>(std::max(1, f.area.width()));
    // Thinned only when there are more than two points per pixel column: 1 500 points over 600
    // pixels, for example.
    const bool thin = last - first > columns * 2;
    p.setRenderHint(QPainter::Antialiasing, !thin);
    // A wider line is stroked with its joins worked out, which thousands of points make
    // slow: dense, the line is one pixel wide, drawn straight.
    QPen pen(thin ? colour.darker(115) : colour, thin ? 1.0 : 1.6);
    pen.setCosmetic(thin);
    p.setPen(pen);
    const auto add = [&line, thin](double x, double y) {
        if (thin) {
            y = std::round(y);
            // y is rounded, so consecutive vertices on the same pixel collapse into one.
            if (!line.isEmpty() && line.back().x() == x && line.back().y() == y)
                return;
        }
        line << QPointF(x, y);
    };
    std::size_t k = first;
    while (k < last) {
        const PlotData::Point &point = s.points[k];
        if (std::isnan(point.value)) {
            flush();
            ++k;
            continue;
        }
        if (!thin) {
            add(f.x(point.t), strip.y(point.value));
            ++k;
            continue;
        }
        const int column = f.x(point.t);
        // Each column becomes at most four vertices, first, low, high and last, which keeps the
        // full vertical reach of its points: 10, 14, 7 and 12 in one column become 10, 7, 14 and
        // 12.
        double lo = point.value, hi = point.value, end = point.value;
        std::size_t j = k + 1;
        // A gap ends the run, so the gap branch above breaks the line at that point.
        while (j < last && f.x(s.points[j].t) == column && !std::isnan(s.points[j].value)) {
            lo = std::min(lo, s.points[j].value);
            hi = std::max(hi, s.points[j].value);
            end = s.points[j].value;
            ++j;
        }
        add(column, strip.y(point.value));
        if (j - k > 1) {
            add(column, strip.y(lo));
            add(column, strip.y(hi));
            add(column, strip.y(end));
        }
        k = j;
    }
    flush();
    p.restore();
}

void PlotView::paintCursorValue(QPainter &p, const Frame &f, const PlotData::Series &s,
                                const QColor &colour, const Strip &strip) const
{
    if (!m_cursor || *m_cursor < f.from || *m_cursor > f.to)
        return;
    const auto near = PlotData::range(s, *m_cursor, *m_cursor);
    const PlotData::Point *best = nullptr;
    for (std::size_t n = near.first; n < near.second; ++n)
        if (!best || std::llabs(s.points[n].t - *m_cursor) < std::llabs(best->t - *m_cursor))
            best = &s.points[n];
    // A value is shown only when the nearest point lies within 1.5 s of the cursor, so a cursor in
    // a long pause between reports shows no tag.
    if (!best || std::llabs(best->t - *m_cursor) >= 1500 || std::isnan(best->value))
        return;
    const QFontMetrics fm = fontMetrics();
    const QPointF at(f.x(best->t), strip.y(best->value));
    p.setPen(QPen(colour, 2));
    p.setBrush(palette().base());
    p.drawEllipse(at, 3.5, 3.5);
    const QString label = withUnit(best->value, s.unit);
    QRect tag(0, 0, fm.horizontalAdvance(label) + 10, fm.height() + 4);
    tag.moveTopLeft(QPoint(static_cast<int>(at.x()) + 8, strip.box.top() + 2));
    // The tag moves to the left of the point when it would pass the strip's right edge.
    if (tag.right() > strip.box.right())
        tag.moveRight(static_cast<int>(at.x()) - 8);
    p.setPen(colour.darker(130));
    p.drawRect(tag);
    p.setPen(f.text);
    drawLabel(p, tag, Qt::AlignCenter, label);
    p.setBrush(Qt::NoBrush);
}

void PlotView::paintTimeAxis(QPainter &p, const Frame &f, int axis) const
{
    const QFontMetrics fm = fontMetrics();
    p.setPen(f.text);
    for (std::int64_t t : f.timeTicks) {
        const int x = f.x(t);
        p.drawLine(x, axis, x, axis + TickLength);
        const QString label = timeText(t);
        const int w = fm.horizontalAdvance(label);
        drawLabel(p, QRect(x - w / 2 - 2, axis + TickLength + 1, w + 4, fm.height()),
                  Qt::AlignCenter, label);
    }
}

void PlotView::paintOverlays(QPainter &p, const Frame &f, int axis) const
{
    // The cursor's time across every plot, the band being dragged, and the focus.
    const QFontMetrics fm = fontMetrics();
    if (m_cursor && *m_cursor >= f.from && *m_cursor <= f.to) {
        const int x = f.x(*m_cursor);
        p.setPen(QPen(f.text, 1, Qt::DashLine));
        p.drawLine(x, f.area.top(), x, axis);
        const QString label = timeText(*m_cursor, true);
        QRect tag(0, 0, fm.horizontalAdvance(label) + 10, fm.height() + 2);
        tag.moveCenter(QPoint(x, axis + TickLength + fm.height() / 2 + 1));
        // Kept inside the widget, so the time tag is not cut near the edges.
        tag.moveLeft(std::clamp(tag.left(), 0, width() - tag.width() - 1));
        p.setPen(f.text);
        p.setBrush(palette().toolTipBase());
        p.drawRect(tag);
        p.setPen(palette().color(QPalette::ToolTipText));
        drawLabel(p, tag, Qt::AlignCenter, label);
    }
    if (m_dragFrom) {
        QColor band = palette().color(QPalette::Highlight);
        band.setAlpha(60);
        p.fillRect(QRect(QPoint(std::min(*m_dragFrom, m_dragTo), f.area.top()),
                         QPoint(std::max(*m_dragFrom, m_dragTo), axis)),
                   band);
    }
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void PlotView::drawLabel(QPainter &p, const QRect &rect, int flags, const QString &text) const
{
    // Laid out once and kept: the same few labels come back at every frame, and laying text out
    // again each time would cost more than the thousands of points.
    const bool bold = p.font().bold();
    // A static text is prepared for one font, so bold and regular labels have their own caches.
    QHash<QString, QStaticText> &cache = bold ? m_boldLabels : m_labels;
    // Emptied as a whole past 2000 entries, so the cursor's changing values can't make the cache
    // grow without end.
    if (cache.size() > 2000)
        cache.clear();
    auto it = cache.find(text);
    if (it == cache.end()) {
        QStaticText label(text);
        label.setTextFormat(Qt::PlainText);
        label.setPerformanceHint(QStaticText::AggressiveCaching);
        label.prepare(QTransform(), p.font());
        it = cache.insert(text, label);
    }
    const QSizeF size = it->size();
    double x = rect.left();
    // x is taken from the text's measured width, so right and centred labels line up whatever
    // their length.
    if (flags & Qt::AlignRight)
        x = rect.right() + 1 - size.width();
    else if (flags & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - size.width()) / 2;
    const double y = rect.top() + (rect.height() - size.height()) / 2;
    p.drawStaticText(QPointF(x, y), *it);
}

QString PlotView::readout() const
{
    if (!m_cursor)
        return {};
    QStringList parts{timeText(*m_cursor, true)};
    for (const QString &key : m_shown) {
        const PlotData::Series *s = m_data.find(key);
        if (!s)
            continue;
        const auto [first, last] = PlotData::range(*s, *m_cursor, *m_cursor);
        const PlotData::Point *best = nullptr;
        for (std::size_t n = first; n < last; ++n)
            if (!best || std::llabs(s->points[n].t - *m_cursor) < std::llabs(best->t - *m_cursor))
                best = &s->points[n];
        // Same rule as the cursor tag: the nearest point must lie within 1.5 s and not be a gap.
        const bool valued =
            best && std::llabs(best->t - *m_cursor) < 1500 && !std::isnan(best->value);
        parts << QStringLiteral("%1: %2").arg(s->label, valued ? withUnit(best->value, s->unit)
                                                               : QStringLiteral("sem valor"));
    }
    return parts.join(QStringLiteral(" · "));
}

void PlotView::setCursorTime(std::optional<std::int64_t> t)
{
    // Snapped to the nearest point of the first shown series that has points; with no such series
    // the time stays as given.
    if (t) {
        // On the nearest report of the first series shown, as the keyboard steps.
        if (const auto snapped = stepFrom(*t, 0))
            t = snapped;
    }
    if (t == m_cursor)
        return;
    m_cursor = t;
    update();
    emit viewChanged();
}

std::optional<std::int64_t> PlotView::stepFrom(std::int64_t t, int steps) const
{
    const PlotData::Series *s = nullptr;
    for (const QString &key : m_shown)
        if ((s = m_data.find(key)))
            break;
    if (!s || s->points.empty())
        return std::nullopt;
    const auto &p = s->points;
    auto it =
        std::lower_bound(p.begin(), p.end(), t,
                         [](const PlotData::Point &point, std::int64_t v) { return point.t < v; });
    // lower_bound gives the first point at or after t, and the one before it is taken when closer:
    // with points at 1000 and 2000 and t at 1400, the cursor goes to 1000; a tie goes to the later
    // point.
    if (it == p.end())
        --it;
    else if (it != p.begin() && t - (it - 1)->t < it->t - t)
        --it;
    // Clamped at both ends, so stepping past the first or last point stays on it.
    const auto index = std::clamp<std::ptrdiff_t>((it - p.begin()) + steps, 0,
                                                  static_cast<std::ptrdiff_t>(p.size()) - 1);
    return p[static_cast<std::size_t>(index)].t;
}

void PlotView::mousePressEvent(QMouseEvent *event)
{
    // A drag starts only from a press inside the plot area.
    if (event->button() == Qt::LeftButton && plotArea().contains(event->position().toPoint())) {
        m_dragFrom = event->position().toPoint().x();
        m_dragTo = *m_dragFrom;
    }
    QWidget::mousePressEvent(event);
}

void PlotView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    if (m_dragFrom) {
        // Clamped, so the band never reaches past the plot area.
        m_dragTo = std::clamp(at.x(), plotArea().left(), plotArea().right());
        update();
    }
    if (plotArea().contains(at))
        setCursorTime(timeAt(at.x()));
    else
        setCursorTime(std::nullopt);
}

void PlotView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragFrom && event->button() == Qt::LeftButton) {
        const int a = std::min(*m_dragFrom, m_dragTo);
        const int b = std::max(*m_dragFrom, m_dragTo);
        // Cleared before zoomTo, so the repaint it asks for no longer draws the band.
        m_dragFrom.reset();
        // A stretch dragged across is zoomed into; a click is only a click.
        if (b - a >= 6)
            zoomTo(timeAt(a), timeAt(b));
        update();
    }
    QWidget::mouseReleaseEvent(event);
}

void PlotView::wheelEvent(QWheelEvent *event)
{
    // Horizontal-only wheel events are ignored, so they go on to the parent.
    if (event->angleDelta().y() == 0) {
        event->ignore();
        return;
    }
    // The cursor is set first so zoomBy centres on the pointer; 0.8 and 1.25 are inverses, so one
    // notch in and one out give back about the same width.
    setCursorTime(timeAt(static_cast<int>(event->position().x())));
    zoomBy(event->angleDelta().y() > 0 ? 0.8 : 1.25);
}

void PlotView::keyPressEvent(QKeyEvent *event)
{
    const auto [from, to] = visibleRange();
    const int step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int direction = event->key() == Qt::Key_Left ? -step : step;
        // With no cursor, Left lands on the point nearest the view's end and Right on the one
        // nearest its start, with no step taken.
        const std::optional<std::int64_t> next =
            stepFrom(m_cursor.value_or(direction < 0 ? to : from), m_cursor ? direction : 0);
        if (next) {
            // Reset so that the update and viewChanged happen even when a step clamped at the last
            // point lands where the cursor already is.
            m_cursor.reset();
            setCursorTime(next);
        }
        return;
    }
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomBy(0.5);
        return;
    case Qt::Key_Minus:
        zoomBy(2.0);
        return;
    case Qt::Key_0:
    case Qt::Key_Home:
        resetZoom();
        return;
    case Qt::Key_Space:
        // Space asks the panel's button to toggle instead of pausing here, so the button and the
        // view stay in step.
        emit pauseRequested(!m_paused);
        return;
    case Qt::Key_Escape:
        if (m_cursor) {
            setCursorTime(std::nullopt);
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void PlotView::leaveEvent(QEvent *event)
{
    // While the view has focus, a cursor placed with the keys stays when the mouse leaves.
    if (!hasFocus())
        setCursorTime(std::nullopt);
    QWidget::leaveEvent(event);
}

} // namespace quorvel

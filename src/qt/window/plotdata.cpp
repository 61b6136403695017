/*
 * Keeps the numeric columns of the status reports as time series for the plots and for the CSV
 * export. add files each report's numeric values under their column's series, records unavailable
 * or missing values as NaN gaps, and trims every series by age and by count. setUnit empties the
 * history and raises the generation when the ESN changes, and the panel compares that counter to
 * rebuild its list. range finds by binary search the slice of a series a view draws, and csv
 * merges the chosen series into one table keyed by time.
 */
#include "qt/window/plotdata.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace quorvel {

namespace {

// A gap is tested with std::isnan, never with ==, because NaN compares unequal even to itself.
constexpr double Gap = std::numeric_limits<double>::quiet_NaN();

// Six decimals at most, trailing zeros dropped: a position keeps its digits, no exponent.
QString exported(double value)
{
    // Fixed notation always has a point, so chopping zeros stops at it and 100 keeps its digits:
    // 100 gives "100.000000", then "100.", then "100"; 1e-7 gives "0.000000" and ends as "0".
    QString text = QString::number(value, 'f', 6);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // A tiny negative value such as -1e-7 comes out as "-0.000000" and is chopped to "-0", which
    // is written as "0".
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

} // namespace

void PlotData::setUnit(const QString &model, const QString &esn)
{
    // The same ESN, two empty ones included, keeps the history; a call without a model keeps the
    // model already known.
    if (esn == m_esn) {
        if (!model.isEmpty())
            m_model = model;
        return;
    }
    // A new ESN clears the series only when something was there before, an earlier unit or reports
    // gathered with no ESN yet; on a fresh history the generation stays at 0, so the panel keeps
    // its ticks.
    if (!m_esn.isEmpty() || m_reports > 0) {
        m_series.clear();
        m_newest = 0;
        m_reports = 0;
        // PlotPanel::dataAdded compares this counter with its own copy to know that the list of
        // series must be built again.
        ++m_generation;
    }
    m_model = model;
    m_esn = esn;
}

QString PlotData::unitCaption() const
{
    if (m_esn.isEmpty())
        return m_model;
    // With no model only "ESN 123456" is returned, with no leading space.
    return (m_model.isEmpty() ? QString() : m_model + QLatin1Char(' ')) + QStringLiteral("ESN ") +
           m_esn;
}

void PlotData::add(std::int64_t t, const ReportValues &report)
{
    ++m_reports;
    // m_newest only grows, and the age trim below measures from it rather than from this report's
    // t.
    m_newest = std::max(m_newest, t);
    // One flag per series, grown together with m_series when a column is new, so that the second
    // loop knows which series this report left out.
    std::vector<bool> given(m_series.size(), false);
    for (const ReportValue &value : report.values) {
        if (!value.numeric)
            continue;
        const QString key = QString::fromStdString(value.key);
        auto it = std::find_if(m_series.begin(), m_series.end(),
                               [&key](const Series &s) { return s.key == key; });
        if (it == m_series.end()) {
            m_series.push_back(
                {key, QString::fromStdString(value.label), QString::fromStdString(value.unit), {}});
            given.push_back(false);
            it = m_series.end() - 1;
        }
        given[static_cast<std::size_t>(it - m_series.begin())] = true;
        // A numeric column that carries no number is stored as a gap at t rather than skipped, so
        // the line breaks there.
        it->points.push_back({t, value.number ? *value.number : Gap});
    }
    for (std::size_t i = 0; i < m_series.size(); ++i) {
        Series &s = m_series[i];
        // Only one gap is added for a run of reports without the column: once the last point is a
        // gap, later ones add nothing. A series this report just created is flagged, so it never
        // gets a gap here.
        if (!given[i] && !s.points.empty() && !std::isnan(s.points.back().value))
            s.points.push_back({t, Gap}); // the column is gone from the reports: the line stops
        // The oldest points go while a series holds more than MaxPoints or its front is more than
        // Kept before the newest report. For example, with m_newest at 10 000 000 ms every point
        // before 8 200 000 goes. range and PlotView::stepFrom search points by t, so add must be
        // given non-decreasing times.
        while (!s.points.empty() &&
               (s.points.size() > MaxPoints || s.points.front().t < m_newest - Kept.count()))
            s.points.pop_front();
    }
}

const PlotData::Series *PlotData::find(const QString &key) const
{
    const auto it = std::find_if(m_series.begin(), m_series.end(),
                                 [&key](const Series &s) { return s.key == key; });
    // The pointer goes into a vector, and add invalidates it when it appends a new series, so it
    // must not be kept across a call to add.
    return it == m_series.end() ? nullptr : &*it;
}

// The result is half-open, [first, last). For example, with points at 1000, 2000, 3000 and 4000,
// and from 2500 to 3500, the searches give 2 and 3, and the widening below gives 1 and 4: the
// points at 2000, 3000 and 4000.
std::pair<std::size_t, std::size_t> PlotData::range(const Series &series, std::int64_t from,
                                                    std::int64_t to)
{
    const auto &p = series.points;
    const auto before = [](const Point &point, std::int64_t t) { return point.t < t; };
    std::size_t first =
        static_cast<std::size_t>(std::lower_bound(p.begin(), p.end(), from, before) - p.begin());
    std::size_t last = static_cast<std::size_t>(
        std::upper_bound(p.begin(), p.end(), to,
                         [](std::int64_t t, const Point &point) { return t < point.t; }) -
        p.begin());
    // Widened by one point on each side so that the line reaches the edges of the view; callers
    // that want only points inside [from, to] test t again.
    if (first > 0)
        --first;
    if (last < p.size())
        ++last;
    return {first, last};
}

QString PlotData::csv(const QStringList &keys, std::int64_t from, std::int64_t to) const
{
    // std::map keeps the rows sorted by time, so the points of several series merge into one
    // time-ordered table.
    std::map<std::int64_t, QStringList> rows;
    QStringList header{QStringLiteral("received_at")};
    for (qsizetype column = 0; column < keys.size(); ++column) {
        const Series *s = find(keys.at(column));
        // An unknown key is left out of the header as well, which keeps the header and the cells
        // aligned.
        if (!s)
            continue;
        header << s->key;
        for (const Point &point : s->points) {
            if (point.t < from || point.t > to)
                continue;
            QStringList &row = rows[point.t];
            // The header holds received_at plus the series so far, so this series' cell is at
            // index header.size() - 2 of a row that has no time yet. For the third series the
            // header has 4 entries, and a row with only the first series' value is padded to 2
            // cells before the value goes in.
            while (row.size() < header.size() - 2)
                row << QString();
            const QString value = std::isnan(point.value) ? QString() : exported(point.value);
            if (row.size() == header.size() - 1)
                row.last() = value; // two points in one millisecond: the later one
            else
                row << value;
        }
    }
    QStringList lines{report::csvLine(header)};
    for (auto &[t, row] : rows) {
        // A time only earlier series had is padded with empty cells for the later columns, so
        // every line has one cell per header entry.
        while (row.size() < header.size() - 1)
            row << QString();
        // The time is prepended last, in local time, in ISO form with milliseconds, under the
        // received_at header.
        row.prepend(QDateTime::fromMSecsSinceEpoch(t).toString(Qt::ISODateWithMs));
        lines << report::csvLine(row);
    }
    // Every line, the last one included, ends with a newline.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace quorvel

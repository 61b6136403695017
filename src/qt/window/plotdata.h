// The numeric values of the status reports over time, one series per column (engine speed, speed,
// temperatures…), kept for a while longer than the widest span the plots show. A value the unit
// says is unavailable, or a column a report lacks, is kept as a gap, never as a zero.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "qt/report/reportrow.h"

namespace quorvel {

class PlotData
{
public:
    struct Point
    {
        std::int64_t t; // milliseconds since the epoch
        double value;   // NaN: a gap
    };
    struct Series
    {
        QString key;
        QString label;
        QString unit;
        std::deque<Point> points;
    };

    static constexpr std::chrono::milliseconds Kept = std::chrono::minutes(30);
    // At ten reports a second, half an hour; older points go first.
    static constexpr std::size_t MaxPoints = 18000;

    // One report's numeric columns at time t; a column seen for the first time starts a series.
    void add(std::int64_t t, const ReportValues &report);

    // The unit the history belongs to. Another ESN starts a history of its own: the series of
    // one tracker are never listed under another's.
    void setUnit(const QString &model, const QString &esn);
    const QString &unitModel() const { return m_model; }
    const QString &unitEsn() const { return m_esn; }
    // Counts the times the history started over.
    int generation() const { return m_generation; }
    // "KV4820 ESN 123456", or "" before any unit.
    QString unitCaption() const;

    const std::vector<Series> &series() const { return m_series; }
    const Series *find(const QString &key) const;
    std::int64_t newest() const { return m_newest; }
    int reports() const { return m_reports; }

    // The points of a series within [from, to] (one more each side where there is one, so that a
    // line runs to the edge).
    static std::pair<std::size_t, std::size_t> range(const Series &series, std::int64_t from,
                                                     std::int64_t to);

    // The series named, between from and to, as CSV: the time to the millisecond, then one column
    // per series with plain numbers, empty in a gap.
    QString csv(const QStringList &keys, std::int64_t from, std::int64_t to) const;

private:
    std::vector<Series> m_series;
    std::int64_t m_newest = 0;
    int m_reports = 0;
    QString m_model, m_esn;
    int m_generation = 0;
};

} // namespace quorvel

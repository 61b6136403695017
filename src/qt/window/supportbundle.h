// "Relatório para o suporte…": one zip with what a technician sends when something goes wrong:
// the unit's identity and read-back, its configuration as a profile, the last 15 minutes of
// traffic and of status reports (decoded as CSV, and as the unit sent them, for quorvel-sim
// --replay), and the program's and system's versions.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <deque>
#include <vector>

#include "qt/report/reportrow.h"
#include "session/session.h"

namespace quorvel {

struct Snapshot;

// What the window saw lately, kept for the report whether or not it is ever asked for.
class SupportHistory
{
public:
    static constexpr std::chrono::minutes Span{15};
    // Bounds on a line or a unit far busier than any real one.
    static constexpr std::size_t MaxTraffic = 200000;
    static constexpr std::size_t MaxReports = 50000;

    void addTraffic(const TrafficEntry &entry, qint64 atMs);
    // esn: the unit that sent it (the window may have seen two); raw: the line as it came.
    void addReport(qint64 atMs, ReportValues report, QString esn = {}, QByteArray raw = {});
    // The lines of the last Span before nowMs, dated, as the traffic view shows them.
    QString traffic(qint64 nowMs) const;
    // The reports of the last Span, with "Gravar relatório…"'s columns: one header, the unit's
    // ESN in a column, and every column any report had (empty where a report lacks it).
    QString reportsCsv(qint64 nowMs) const;
    // The reports of the last Span as the unit sent them: "<ISO time in UTC with ms>\t<line>" each.
    QByteArray rawReports(qint64 nowMs) const;

private:
    void forget(qint64 nowMs);

    struct Line
    {
        qint64 at;
        TrafficEntry entry;
    };
    struct Report
    {
        qint64 at;
        ReportValues report;
        QString esn;
        QByteArray raw;
    };
    std::deque<Line> m_traffic;
    std::deque<Report> m_reports;
};

// The zip's bytes. snapshot may be null (nothing published yet).
QByteArray supportBundle(const Snapshot *snapshot, const SupportHistory &history,
                         const QString &logFolder, const QDateTime &now);

// Files inside the zip, in order.
inline constexpr const char *SupportFiles[] = {"identificacao.txt",     "perfil.json",
                                               "trafego.txt",           "relatorios.csv",
                                               "relatorios-brutos.txt", "versoes.txt"};

} // namespace quorvel

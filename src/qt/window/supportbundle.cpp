/*
 * Builds the support zip and keeps the recent history it draws on. SupportHistory holds traffic
 * lines and status reports in two deques, trimmed from the front on every add by age (Span) and by
 * count. Its readers test age again against their own nowMs, because nothing is trimmed between
 * adds. supportBundle asks every reader with one nowMs and pairs the six contents with
 * SupportFiles by position. It adds the unwritten-choices file only when the unit was read back
 * and the window holds changes not yet written.
 */
#include "qt/window/supportbundle.h"

#include <QHash>
#include <QLibraryInfo>
#include <QSysInfo>

#include "qt/window/fromstd.h"
#include "qt/host/sessionhost.h"
#include "qt/host/systemsettings.h"
#include "qt/profile/profileform.h"
#include "qt/window/colours.h"
#include "qt/window/trafficview.h"
#include "qt/window/zipwriter.h"

namespace quorvel {

namespace {

// Choices in the window that the unit does not hold yet.
bool unwritten(const Snapshot &snapshot)
{
    // A red configuration frame, or a form that differs from the last read, both count as choices
    // not yet written.
    return snapshot.form.frmConfig.backColor == colour::Red ||
           config::differsFromRead(snapshot.form, snapshot.read);
}

// Zero-padded date with a trailing space that parts it from the line after it: year 7, month 3,
// day 9 gives "0007-03-09 ".
QString dated(const LocalTime &t)
{
    return QStringLiteral("%1-%2-%3 ")
        .arg(t.year, 4, 10, QLatin1Char('0'))
        .arg(t.month, 2, 10, QLatin1Char('0'))
        .arg(t.day, 2, 10, QLatin1Char('0'));
}

QString identity(const Snapshot *snapshot, const QDateTime &now)
{
    QString out =
        QStringLiteral("Relatório para o suporte, %1\n\n").arg(now.toString(Qt::ISODateWithMs));
    // With nothing published yet, the file holds only the heading and this note, and no fields.
    if (!snapshot)
        return out + QStringLiteral("A janela ainda não tinha nada a mostrar.\n");
    const Form &f = snapshot->form;
    const ModuleState &s = snapshot->state;
    const auto line = [&out](const char *name, const QString &value) {
        out += QString::fromUtf8(name) + QStringLiteral(": ") + value + QLatin1Char('\n');
    };
    // A lost line wins over portOpen, so it reads "(linha perdida)" even while the port is still
    // open.
    line("Porta",
         qs(f.cmbPorta.text()) + (snapshot->state.LineLost ? QStringLiteral(" (linha perdida)")
                                  : snapshot->portOpen     ? QStringLiteral(" (aberta)")
                                                           : QStringLiteral(" (fechada)")));
    line("Modelo", qs(f.txtDevice(0).text));
    line("ESN", qs(f.txtDevice(1).text));
    line("Versão", qs(f.txtDevice(2).text));
    line("Situação", qs(f.stateText));
    line("Status", qs(f.txtDevice(3).text));
    line("Estrutura", qs(f.txtDevice(4).text));
    line("Aviso", qs(f.statusNote));
    out += QStringLiteral("\nLido da unidade (releitura, como ela respondeu):\n");
    line("Mapa de relatório",
         qs(s.ReportMapHex) + QStringLiteral(" (") + qs(s.ReportMapBits) + QLatin1Char(')'));
    line("Mapa de atribuição", qs(s.AssignMapHex));
    line("Pequenos", qs(s.SmallAssignList));
    line("Médios", qs(s.MediumAssignList));
    line("Grandes", qs(s.LargeAssignList));
    QStringList pids;
    for (const std::string &pid : s.ConfiguredPids)
        pids << qs(pid);
    line("PIDs configurados", pids.join(QLatin1Char(',')));
    out += QLatin1Char('\n');
    out += QStringLiteral("relatorios.csv: os relatórios decodificados, com o ESN de cada unidade; "
                          "relatorios-brutos.txt: os mesmos como a unidade os enviou, que "
                          "quorvel-sim --replay reproduz.\n");
    const config::ReadConfiguration &read = snapshot->read;
    // Only when none of map, assignment or PIDs were read does the note say the profile holds the
    // window's choices.
    if (!read.map && !read.assign && !read.pids)
        return out + QStringLiteral("perfil.json: a unidade ainda não foi lida; as escolhas "
                                    "mostradas na janela.\n");
    out += QStringLiteral("perfil.json: a configuração lida da unidade na última releitura.\n");
    if (unwritten(*snapshot))
        out += QStringLiteral("escolhas_nao_gravadas.json: as escolhas mostradas na janela, com "
                              "alterações ainda não gravadas na unidade.\n");
    return out;
}

QString versions(const QString &logFolder)
{
    return QStringLiteral("Quorvel %1\nQt %2 (compilado com %3)\nSistema: %4\nNúcleo: %5 %6\n"
                          "Arquitetura: %7 (%8)\nLocale: %9\nLog: %10\n")
        .arg(versionText(), QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR),
             QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
             QSysInfo::currentCpuArchitecture(), QSysInfo::buildAbi(), QLocale::system().name(),
             logFolder);
}

} // namespace

void SupportHistory::addTraffic(const TrafficEntry &entry, qint64 atMs)
{
    m_traffic.push_back({atMs, entry});
    // Trimming works from the front only, so it relies on entries arriving in time order; the
    // readers' own age test covers any entry that slips past.
    forget(atMs);
}

void SupportHistory::addReport(qint64 atMs, ReportValues report, QString esn, QByteArray raw)
{
    m_reports.push_back({atMs, std::move(report), std::move(esn), std::move(raw)});
    forget(atMs);
}

void SupportHistory::forget(qint64 nowMs)
{
    // With Span of 15 minutes (900000 ms) and nowMs 1000000, oldest is 100000; an entry stamped
    // exactly 100000 is kept, because the test is strict.
    const qint64 oldest = nowMs - std::chrono::milliseconds(Span).count();
    while (!m_traffic.empty() && (m_traffic.front().at < oldest || m_traffic.size() > MaxTraffic))
        m_traffic.pop_front();
    while (!m_reports.empty() && (m_reports.front().at < oldest || m_reports.size() > MaxReports))
        m_reports.pop_front();
}

QString SupportHistory::traffic(qint64 nowMs) const
{
    // Recomputed here from the caller's time, since entries may have aged past Span since the last
    // add trimmed them.
    const qint64 oldest = nowMs - std::chrono::milliseconds(Span).count();
    QString out;
    for (const Line &line : m_traffic)
        if (line.at >= oldest)
            out += dated(line.entry.time) + TrafficView::format(line.entry) + QLatin1Char('\n');
    return out;
}

QString SupportHistory::reportsCsv(qint64 nowMs) const
{
    // One header for every report, whichever unit or shape it had, so that the file reads as one
    // table; a column a report lacks stays empty in its row.
    const qint64 oldest = nowMs - std::chrono::milliseconds(Span).count();
    // Columns follow first-seen order across reports: one with keys a,b then one with b,c gives
    // a,b,c, and the first row leaves c empty.
    QStringList columns;
    std::vector<std::pair<const Report *, QHash<QString, QString>>> rows;
    for (const Report &r : m_reports) {
        if (r.at < oldest)
            continue;
        const QStringList keys = report::keys(r.report);
        const QStringList values = report::plainValues(r.report);
        QHash<QString, QString> cells;
        // Keys and values are paired up to the shorter list, so a key without a value adds no
        // column.
        for (qsizetype i = 0; i < keys.size() && i < values.size(); ++i) {
            if (!columns.contains(keys[i]))
                columns << keys[i];
            // A key repeated within one report keeps its last value.
            cells.insert(keys[i], values[i]);
        }
        rows.emplace_back(&r, std::move(cells));
    }
    // With no report in the window the CSV is empty, without even a header.
    if (rows.empty())
        return {};
    QString out = report::csvLine(
                      QStringList{QStringLiteral("received_at"), QStringLiteral("esn")} + columns) +
                  QLatin1Char('\n');
    for (const auto &[r, cells] : rows) {
        // received_at is written in local time here, unlike the raw file, which uses UTC.
        QStringList line{QDateTime::fromMSecsSinceEpoch(r->at).toString(Qt::ISODateWithMs), r->esn};
        for (const QString &column : columns)
            line << cells.value(column);
        out += report::csvLine(line) + QLatin1Char('\n');
    }
    return out;
}

QByteArray SupportHistory::rawReports(qint64 nowMs) const
{
    const qint64 oldest = nowMs - std::chrono::milliseconds(Span).count();
    QByteArray out;
    // Reports stored without raw bytes appear in the CSV but not in this file.
    for (const Report &r : m_reports)
        if (r.at >= oldest && !r.raw.isEmpty())
            // In UTC: a change of daylight saving time must not open an hour between two reports.
            out += QDateTime::fromMSecsSinceEpoch(r.at, Qt::UTC)
                       .toString(Qt::ISODateWithMs)
                       .toLatin1() +
                   '\t' + r.raw + '\n';
    return out;
}

QByteArray supportBundle(const Snapshot *snapshot, const SupportHistory &history,
                         const QString &logFolder, const QDateTime &now)
{
    // One nowMs for every section, so traffic, CSV and raw file cover the same window.
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // Without a snapshot perfil.json is still in the zip, with no bytes.
    const QByteArray profile =
        snapshot ? profile::toJson(profile::profileFromRead(snapshot->read, snapshot->form))
                 : QByteArray();
    const QByteArray contents[] = {
        identity(snapshot, now).toUtf8(), profile,
        history.traffic(nowMs).toUtf8(),  history.reportsCsv(nowMs).toUtf8(),
        history.rawReports(nowMs),        versions(logFolder).toUtf8()};
    ZipWriter zip;
    // contents[i] goes under SupportFiles[i], so the two lists must stay in the same order and
    // length.
    for (std::size_t i = 0; i < std::size(SupportFiles); ++i)
        zip.add(QString::fromLatin1(SupportFiles[i]), contents[i], now);
    // Read-back here means map or assignment; PIDs alone do not bring the extra file.
    const bool readBack = snapshot && (snapshot->read.map || snapshot->read.assign);
    if (readBack && unwritten(*snapshot))
        zip.add(QStringLiteral("escolhas_nao_gravadas.json"),
                profile::toJson(profile::profileFromForm(snapshot->form)), now);
    return zip.finish();
}

} // namespace quorvel

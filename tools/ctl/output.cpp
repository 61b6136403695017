/*
 * Prints lines through Printer with text from the unit made harmless, and builds the failure
 * messages several commands share. write escapes control characters in each line of a result, then
 * writes and flushes under the printer's mutex, so lines from different units' threads never mix.
 * The message helpers show the timeout in seconds and take details from a UnitLink observation's
 * snapshot.
 */
#include "output.h"

#include <QStringList>

#include "options.h"
#include "serial/printable.h"

namespace quorvel::ctl {

// Lines carry text from the unit: control characters are shown, never acted on by the terminal.
// A result may span lines (the profile), so line ends stay.
void Printer::write(QTextStream &stream, const QString &line)
{
    QStringList parts = line.split(QLatin1Char('\n'));
    for (QString &part : parts)
        part = QString::fromStdString(escapeControls(part.toStdString()));
    const QString shown = parts.join(QLatin1Char('\n'));
    // Escaping happens before the lock, so only the write and flush are serialized; flushing at
    // once puts each line out before any other thread's.
    std::lock_guard lock(m_mutex);
    stream << shown << '\n';
    stream.flush();
}

QString seconds(std::chrono::milliseconds d)
{
    // Fractional seconds: 60000 ms gives "60" and 1500 ms gives "1.5".
    return QString::number(static_cast<double>(d.count()) / 1000.0);
}

QString noAnswer(const Options &o, const QString &awaited)
{
    return QStringLiteral("sem resposta em %1 s (%2)").arg(seconds(o.timeout), awaited);
}

QString noReportMap()
{
    return QStringLiteral("a unidade não envia o mapa de relatório: corrija-o com apply ou na "
                          "janela");
}

QString unreadableReports(const Options &o, const UnitLink::Observation &ob, int unreadable)
{
    return QStringLiteral("relatórios ilegíveis: %1 (%2 em %3 s, nenhum utilizável)")
        .arg(QString::fromStdString(ob.snapshot->state.UnreadableReport))
        .arg(unreadable)
        .arg(seconds(o.timeout));
}

QString otherUnitAnswered(const UnitLink::Observation &ob)
{
    // Both this and unreadableReports dereference ob.snapshot, so the observation passed must
    // carry one; the ESN in the form's first device field is set against the first one seen.
    return QStringLiteral("outra unidade respondeu na porta depois que a linha caiu (ESN %1 em "
                          "vez de %2)")
        .arg(QString::fromStdString(ob.snapshot->form.txtDevice(1).text),
             QString::fromStdString(ob.firstEsn));
}

} // namespace quorvel::ctl

#include "qt/window/reportrecorder.h"

#include "qt/host/sessionhost.h"

namespace quorvel {

QString ReportRecorder::start(const QString &path)
{
    // A recording that did not start has not stopped: the caller says why it did not start.
    const QString why = m_file.open(path);
    m_esn.clear();
    emit changed({});
    return why;
}

void ReportRecorder::stop()
{
    if (!m_file.isOpen())
        return;
    emit changed(m_file.close());
}

void ReportRecorder::take(const Snapshot &snapshot, const QDateTime &receivedAt)
{
    if (!m_file.isOpen())
        return;
    // A recording holds one tracker's reports: named in its first line, and it stops when another
    // one answers on the line.
    const QString model = QString::fromStdString(snapshot.form.txtDevice(0).text);
    const QString esn = QString::fromStdString(snapshot.form.txtDevice(1).text);
    if (!m_esn.isEmpty() && !esn.isEmpty() && esn != m_esn) {
        const QString closed = m_file.close();
        emit changed(closed.isEmpty()
                         ? QStringLiteral("outra unidade na linha (ESN %1 em vez de %2); "
                                          "grave a dela num arquivo próprio")
                               .arg(esn, m_esn)
                         : closed);
        return;
    }
    if (m_esn.isEmpty() && !esn.isEmpty()) {
        m_esn = esn;
        if (const QString why =
                m_file.writeNote(QStringLiteral("%1 ESN %2").arg(model, esn).trimmed());
            !why.isEmpty()) {
            emit changed(why);
            return;
        }
    }
    const QString why = m_file.write(receivedAt.toString(Qt::ISODateWithMs),
                                     report::reportCells(snapshot.form, snapshot.state));
    emit changed(why);
}

} // namespace quorvel

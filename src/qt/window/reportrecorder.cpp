#include "qt/window/reportrecorder.h"

#include <QDir>
#include <QFileInfo>

#include "qt/host/sessionhost.h"
#include "qt/window/unitview.h"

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

QString ReportRecorder::startFor(const QString &model, const QString &esn)
{
    const QString folder = QFileInfo(m_file.path()).absolutePath();
    if (const QString closed = m_file.close(); !closed.isEmpty())
        return closed;
    QString path = QDir(folder).filePath(
        UnitView::fileName(model, esn, QStringLiteral("relatorio"), QStringLiteral("csv")));
    // Two units within one second would share a name: the second never replaces the first.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(folder).filePath(UnitView::fileName(
            model, esn, QStringLiteral("relatorio_%1").arg(n), QStringLiteral("csv")));
    if (const QString why = m_file.open(path); !why.isEmpty())
        return why;
    m_esn.clear();
    return {};
}

void ReportRecorder::take(const Snapshot &snapshot, const QDateTime &receivedAt)
{
    if (!m_file.isOpen())
        return;
    // A recording holds one tracker's reports, named in its first line: another tracker on the
    // line gets a file of its own in the same folder, and the first one's file is left whole.
    const QString model = QString::fromStdString(snapshot.form.txtDevice(0).text);
    const QString esn = QString::fromStdString(snapshot.form.txtDevice(1).text);
    if (!m_esn.isEmpty() && !esn.isEmpty() && esn != m_esn) {
        const QString previous = m_file.path();
        const QString previousEsn = m_esn;
        if (const QString why = startFor(model, esn); !why.isEmpty()) {
            emit changed(why);
            return;
        }
        emit unitChanged(QStringLiteral("Outra unidade na linha (ESN %1): o relatório da unidade "
                                        "ESN %2 ficou em %3; o da nova é gravado em %4")
                             .arg(esn, previousEsn, QFileInfo(previous).fileName(),
                                  QFileInfo(m_file.path()).fileName()));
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
    const QString why =
        m_file.write(receivedAt.toString(Qt::ISODateWithMs), snapshot.state.LastReport);
    emit changed(why);
}

} // namespace quorvel

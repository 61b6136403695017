#include "qt/window/reportrecorder.h"

#include "qt/host/sessionhost.h"

namespace quorvel {

QString ReportRecorder::start(const QString &path)
{
    // A recording that did not start has not stopped: the caller says why it did not start.
    const QString why = m_file.open(path);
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
    const QString why = m_file.write(receivedAt.toString(Qt::ISODateWithMs),
                                     report::reportCells(snapshot.form, snapshot.state));
    emit changed(why);
}

} // namespace quorvel

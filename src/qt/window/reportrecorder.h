// "Gravar relatório…": every status report, decoded, to a CSV file as it arrives (the columns of
// quorvelctl monitor --format csv), until stopped.
#pragma once

#include <QDateTime>
#include <QObject>

#include <memory>

#include "qt/report/recording.h"

namespace quorvel {

struct Snapshot;

class ReportRecorder : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // "" or the reason the file cannot be recorded to.
    QString start(const QString &path);
    // The unit the recording belongs to, from its first report on; "" before.
    const QString &unitEsn() const { return m_esn; }
    void stop();
    bool isRecording() const { return m_file.isOpen(); }
    const QString &path() const { return m_file.path(); }
    int rows() const { return m_file.rows(); }

    void take(const Snapshot &snapshot, const QDateTime &receivedAt);

signals:
    // Started, stopped, a row written or the recording failed (why is "" unless it did).
    void changed(const QString &why);
    // Another tracker reported: its reports go on in a file of their own beside the first one.
    void unitChanged(const QString &note);

private:
    QString startFor(const QString &model, const QString &esn);

    report::Recording m_file;
    QString m_esn;
};

} // namespace quorvel

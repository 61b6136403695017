/*
 * Records each write the window takes part in. observe is fed the shown snapshots in order. When a
 * write begins while none is being followed, it keeps the start time, the window's profile, the
 * port and the version. When the session's count of ended writes changes, it builds a record from
 * the session's outcome. A thread-pool task then writes the record to the ledger, or keeps it in
 * the spool, and reports back through recorded on the application's thread.
 */
#include "writeledger.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>
#include <QThreadPool>

#include "qt/host/sessionhost.h"
#include "qt/host/systemsettings.h"
#include "qt/port/portidentity.h"
#include "qt/ledger/spool.h"
#include "qt/profile/profileform.h"

namespace quorvel {

namespace {

QString text(const Form &form, int index)
{
    return QString::fromStdString(form.txtDevice(index).text);
}

QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

WriteLedger::WriteLedger(QObject *parent) : QObject(parent) {}

QString WriteLedger::settingKey()
{
    return QStringLiteral("ledger/url");
}

QString WriteLedger::configuredUrl()
{
    // An absent setting reads as an empty string.
    return QSettings().value(settingKey()).toString();
}

void WriteLedger::observe(const Snapshot &s)
{
    const ModuleState &st = s.state;
    // Any change in the count ends the write, not just an increase.
    const bool ended = st.WritesEnded != m_writesEnded;
    // A write that begins and ends between two shown snapshots is captured from the snapshot that
    // ends it and finished at once.
    if (!m_writing && (st.ConfigurePending || ended)) {
        // What the window holds as the write starts is what it writes.
        m_writing = true;
        m_started = std::chrono::steady_clock::now();
        m_written = profile::profileFromForm(s.form);
        // Named as the system names it: the list's "3" on Windows is COM3 in the record.
        m_port = portidentity::numberedPort(QString::fromStdString(s.form.cmbPorta.text()));
        m_version = text(s.form, 2);
    }
    if (!ended)
        return;
    m_writesEnded = st.WritesEnded;
    m_writing = false;
    // How it ended is the session's word; the unit's version may be new after a verified write.
    const WriteOutcome &o = st.LastWrite;
    // The version is read again only when the write succeeded and the same unit is still shown.
    if (o.written && s.form.txtDevice(1).text == o.esn)
        m_version = text(s.form, 2);
    QStringList differences;
    for (const std::string &d : o.differences)
        differences << fromStd(d);
    finish(o, differences);
}

void WriteLedger::finish(const WriteOutcome &o, const QStringList &differences)
{
    ledger::Record r = ledger::newRecord();
    r.port = m_port;
    r.esn = fromStd(o.esn);
    r.model = fromStd(o.model);
    r.version = m_version;
    // Written from the window's own choices, not from a file.
    r.profileHash = ledger::profileHash(m_written);
    r.result = ledger::resultName(ledger::resultOf(o.result));
    r.step = fromStd(stepReached(o));
    r.differences = differences;
    r.message = fromStd(o.summary);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    r.programVersion = versionText();

    const QString url = configuredUrl();
    const std::optional<ledger::Location> where = ledger::parseLocation(url, nullptr);
    // A ledger switched off records nothing. An address that cannot be parsed still goes on, so
    // the task can report it.
    if (where && where->kind == ledger::Location::Kind::None)
        return;
    // The task may outlive this object; the guarded pointer keeps the signal from being emitted to
    // a destroyed one.
    QPointer<WriteLedger> self(this);
    QThreadPool::globalInstance()->start([self, url, where, r] {
        QString problem;
        if (!where) {
            problem = QStringLiteral("A gravação não entrou no histórico: o endereço do "
                                     "histórico nas configurações é inválido: %1")
                          .arg(url);
        } else {
            ledger::Ledger ledger(*where);
            ledger::Spool spool(ledger::Spool::pathFor(*where));
            const ledger::Outcome done = ledger::recordOrKeep(ledger, spool, r);
            if (!done.ledger.ok())
                problem = done.kept.ok()
                              ? QStringLiteral("%1; o registro foi guardado para a próxima vez")
                                    .arg(done.ledger.text)
                              : QStringLiteral("%1; o registro não pôde ser guardado: %2")
                                    .arg(done.ledger.text, done.kept.text);
            if (!problem.isEmpty())
                problem = QStringLiteral("A gravação não entrou no histórico: ") + problem;
            // Kept, not dropped: the technician is told where.
            if (done.setAside > 0)
                problem += (problem.isEmpty() ? QStringLiteral("Histórico: ")
                                              : QStringLiteral("; ")) +
                           spool.setAsideNote(done.setAside);
        }
        // The queued call runs the lambda on the application object's thread, where the signal is
        // emitted.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, esn = r.esn, problem] {
                if (self)
                    emit self->recorded(esn, problem);
            },
            Qt::QueuedConnection);
    });
}

} // namespace quorvel

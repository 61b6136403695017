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

bool identified(const Snapshot &s)
{
    return s.portOpen && !s.state.LineLost && s.activity != Activity::Identifying &&
           !s.form.txtDevice(0).text.empty();
}

} // namespace

WriteLedger::WriteLedger(QObject *parent) : QObject(parent) {}

QString WriteLedger::settingKey()
{
    return QStringLiteral("ledger/url");
}

QString WriteLedger::configuredUrl()
{
    return QSettings().value(settingKey()).toString();
}

void WriteLedger::observe(const Snapshot &s)
{
    const bool pending = s.state.ConfigurePending;
    switch (m_phase) {
    case Phase::Idle:
        if (!pending)
            return;
        // What the window holds as the write starts is what it writes.
        m_phase = Phase::Writing;
        m_started = std::chrono::steady_clock::now();
        m_written = profile::profileFromForm(s.form);
        // Named as the system names it: the list's "3" on Windows is COM3 in the record.
        m_port = portidentity::numberedPort(QString::fromStdString(s.form.cmbPorta.text()));
        m_esn = text(s.form, 1);
        m_model = text(s.form, 0);
        m_version = text(s.form, 2);
        m_steps = 0;
        return;
    case Phase::Writing:
        if (s.form.progress.total > 0)
            m_steps = s.form.progress.total;
        if (pending)
            return;
        if (!s.state.WriteStopped.empty() && s.state.WriteUnanswered) {
            finish(QStringLiteral("lost"),
                   QStringLiteral("escrita %1/%2").arg(s.state.StepsAcked).arg(m_steps),
                   QStringLiteral("a gravação parou: %1")
                       .arg(QString::fromStdString(s.state.WriteStopped)));
        } else if (!s.state.WriteStopped.empty()) {
            finish(QStringLiteral("refused"),
                   QStringLiteral("escrita %1/%2").arg(s.state.StepsAcked).arg(m_steps),
                   QStringLiteral("a unidade recusou a gravação (%1)")
                       .arg(QString::fromStdString(s.state.WriteStopped)));
        } else if (!s.portOpen || s.state.LineLost) {
            finish(QStringLiteral("lost"),
                   QStringLiteral("escrita %1/%2").arg(s.state.StepsAcked).arg(m_steps),
                   QStringLiteral("a gravação parou: a porta foi fechada ou a linha caiu"));
        } else {
            // The identification after the write may already be under way in this very snapshot.
            const bool rereading =
                s.activity == Activity::Identifying || s.activity == Activity::ReadingBack;
            m_phase = rereading ? Phase::Verifying : Phase::Rereading;
        }
        return;
    case Phase::Rereading:
    case Phase::Verifying:
        if (!s.portOpen || s.state.LineLost || pending) {
            finish(QStringLiteral("lost"), QStringLiteral("verificação"),
                   QStringLiteral("a releitura depois da gravação não terminou"));
            if (pending)
                observe(s); // the next write begins
            return;
        }
        if (s.activity == Activity::Identifying || s.activity == Activity::ReadingBack) {
            m_phase = Phase::Verifying;
            return;
        }
        if (m_phase != Phase::Verifying || s.activity != Activity::Monitoring || !identified(s))
            return;
        if (text(s.form, 1) != m_esn) {
            finish(QStringLiteral("lost"), QStringLiteral("verificação"),
                   QStringLiteral("outra unidade respondeu depois da gravação (ESN %1)")
                       .arg(text(s.form, 1)));
            return;
        }
        m_version = text(s.form, 2);
        const QStringList differences =
            profile::compareProfiles(m_written, profile::profileFromForm(s.form));
        if (differences.isEmpty())
            finish(QStringLiteral("ok"), QStringLiteral("verificação"),
                   QStringLiteral("configurado e verificado (%1, ESN %2)").arg(m_model, m_esn));
        else
            finish(QStringLiteral("differs"), QStringLiteral("verificação"),
                   differences.size() == 1
                       ? QStringLiteral("1 diferença na verificação")
                       : QStringLiteral("%1 diferenças na verificação").arg(differences.size()),
                   differences);
        return;
    }
}

void WriteLedger::finish(const QString &result, const QString &step, const QString &message,
                         const QStringList &differences)
{
    m_phase = Phase::Idle;
    ledger::Record r = ledger::newRecord();
    r.port = m_port;
    r.esn = m_esn;
    r.model = m_model;
    r.version = m_version;
    // Written from the window's own choices, not from a file.
    r.profileHash = ledger::profileHash(m_written);
    r.result = result;
    r.step = step;
    r.differences = differences;
    r.message = message;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    r.programVersion = versionText();

    const QString url = configuredUrl();
    const std::optional<ledger::Location> where = ledger::parseLocation(url, nullptr);
    if (where && where->kind == ledger::Location::Kind::None)
        return;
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
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, esn = r.esn, problem] {
                if (self)
                    emit self->recorded(esn, problem);
            },
            Qt::QueuedConnection);
    });
}

} // namespace quorvel

#include "unitjob.h"

#include <thread>

#include "catalog/catalog.h"
#include "options.h"
#include "output.h"
#include "qt/port/portidentity.h"
#include "qt/profile/profileform.h"
#include "reportfile.h"
#include "unitsetup.h"
#include "watchdog.h"

namespace quorvel::ctl {

std::optional<profile::Profile> loadForWriting(const Options &o, Printer &printer,
                                               ReportFile &report)
{
    profile::ProfileResult parsed = profile::loadProfile(o.arguments.first());
    if (!parsed.ok()) {
        printer.error(QStringLiteral("quorvelctl: perfil inválido: %1").arg(parsed.error));
        return std::nullopt;
    }
    if (!o.report.isEmpty()) {
        if (QString why = report.open(o.report); !why.isEmpty()) {
            printer.error(QStringLiteral("quorvelctl: --report: ") + why);
            return std::nullopt;
        }
    }
    return std::move(parsed.profile);
}

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto OpenRetry = 250ms;
// Beyond any step of a write.
constexpr int VerifyRank = 1 << 20;

QString text(const Form &form, int index)
{
    return QString::fromStdString(form.txtDevice(index).text);
}

} // namespace

Plan planFor(const profile::Profile &p, const Snapshot &readBack)
{
    Plan plan;
    const Form &held = readBack.form;
    Form taken = held;
    // As apply puts it into the window before it presses "Configurar".
    plan.unusable = profile::applyProfileToForm(p, taken);
    if (!plan.unusable.isEmpty())
        return plan;
    const bool obd = catalog::isObdModel(held.txtDevice(0).text);
    const config::Choices written = config::choicesOf(taken);
    plan.holds = config::differences(written, config::choicesOf(held), obd).empty();
    // Only a unit that does not hold the profile has anything apply would change.
    if (!plan.holds)
        plan.changes = config::summarizeChanges(readBack.read, written, obd);
    return plan;
}

UnitJob::UnitJob(const Options &o, const profile::Profile &p, const QString &port, Printer &printer,
                 bool prefixed)
    : m_o(o), m_profile(p), m_port(port), m_printer(printer),
      m_prefix(prefixed ? port + QStringLiteral(": ") : QString()),
      m_link(makeUnit(o, port, printer))
{
    // Named as the system names it: "3" typed on Windows is COM3 in the record.
    m_record.port = portidentity::numberedPort(port);
    m_watch = m_link->lineWatcher([this](const QString &t) { m_printer.error(m_prefix + t); });
}

UnitJob::~UnitJob() = default;

void UnitJob::abort()
{
    m_link->cancel();
}

void UnitJob::setStep(const QString &step)
{
    if (step == m_step)
        return;
    m_step = step;
    m_printer.progress(m_port + QStringLiteral(": ") + step);
}

// Called with every observation while the job waits: says what the line does, follows the unit's
// identity and shows the step it is in.
void UnitJob::onChange(const UnitLink::Observation &ob)
{
    m_watch(ob);
    if (!ob.snapshot)
        return;
    // --timeout bounds a unit that stops getting anywhere, not a slow one that answers every
    // question: each step of the dialogue it takes gives it the time again.
    const Form &shown = ob.snapshot->form;
    const ModuleState &state = ob.snapshot->state;
    const std::string progress =
        std::to_string(static_cast<int>(ob.snapshot->activity)) + ';' +
        std::to_string(state.Connection) + ';' + std::to_string(state.StepsAcked) + ';' +
        std::to_string(shown.progress.step) + ';' + state.ReadBackAsked + ';' +
        shown.txtDevice(0).text + ';' + shown.txtDevice(1).text + ';' + shown.txtDevice(2).text;
    if (progress != m_progress) {
        m_progress = progress;
        m_deadline = std::max(m_deadline, Clock::now() + m_o.timeout);
        Watchdog::kickRunning();
    }
    // The unit taken in hand, not another one that answered after the line came back.
    if (UnitLink::identified(ob) && ob.snapshot->form.txtDevice(1).text == ob.firstEsn) {
        const Form &form = ob.snapshot->form;
        m_record.model = text(form, 0);
        m_record.esn = text(form, 1);
        m_record.version = text(form, 2);
    }
    const ModuleState &st = ob.snapshot->state;
    if (m_phase == Phase::Reading) {
        setStep(UnitLink::identified(ob) ? QStringLiteral("releitura")
                                         : QStringLiteral("identificação"));
        return;
    }
    if (!ob.snapshot->portOpen || st.LineLost)
        return; // the line watcher says so; the step stays where the line went
    if (!m_clicked || UnitLink::connection(ob) != m_clickConnection) {
        // The line came back: the unit is identified and read again before the write.
        setStep(UnitLink::identified(ob) ? QStringLiteral("releitura")
                                         : QStringLiteral("identificação"));
        return;
    }
    const WriteProgress &pr = ob.snapshot->form.progress;
    if (st.ConfigurePending && pr.total > 0 && pr.step > 0) {
        m_writeBegun = true;
        m_writeTotal = pr.total;
        // A wait sees the newest state only: steps passed between two looks are shown too, in
        // the order the write went through them.
        for (int k = std::min(m_stepShown + 1, pr.step); k <= pr.step; ++k)
            reach(k, QStringLiteral("escrita %1/%2").arg(k).arg(pr.total));
        m_stepShown = pr.step;
    } else if (!st.ConfigurePending && m_writeBegun) {
        reach(VerifyRank, QStringLiteral("verificação"));
    }
}

void UnitJob::reach(int rank, const QString &step)
{
    setStep(step);
    if (rank >= m_furthestRank) {
        m_furthestRank = rank;
        m_furthest = step;
    }
}

QString UnitJob::stepReached() const
{
    // In a write, the last step the unit acknowledged, as the session counted it when the unit
    // was given up: a step shown as sent may never have been taken, and one acknowledged just
    // before an abort may not have been shown yet.
    if (const auto acked = stepsAcked(); acked && m_furthestRank < VerifyRank)
        return QStringLiteral("escrita %1/%2").arg(acked->first).arg(acked->second);
    return m_furthest.isEmpty() ? m_step : m_furthest;
}

std::optional<std::pair<int, int>> UnitJob::stepsAcked() const
{
    if (!m_writeBegun)
        return std::nullopt;
    const std::shared_ptr<const Snapshot> snap = m_link->host().latestSnapshot();
    // The number of steps as the write showed it: a write that stopped may show none any more.
    const int total =
        snap && snap->form.progress.total > 0 ? snap->form.progress.total : m_writeTotal;
    if (!snap || snap->state.StepsAcked <= 0 || total <= 0)
        return std::nullopt;
    return std::pair(std::min(snap->state.StepsAcked, total), total);
}

QString UnitJob::stopped(const QString &awaited) const
{
    QString why;
    if (m_link->cancelled())
        why = QStringLiteral("interrompida na %1").arg(stepReached());
    else if (m_writeBegun)
        why = QStringLiteral("a unidade parou de responder na %1 e não voltou em %2 s")
                  .arg(stepReached(), seconds(m_o.timeout));
    else
        return noAnswer(m_o, awaited);
    // Some of the profile may already be in the unit.
    if (const auto acked = stepsAcked())
        why += QStringLiteral("; ela pode ter ficado configurada só em parte: passos 1 a %1 de %2 "
                              "aceitos")
                   .arg(acked->first)
                   .arg(acked->second);
    else if (m_writeBegun)
        why += QStringLiteral("; ela pode ter ficado configurada só em parte");
    return why;
}

void UnitJob::finish(Result result, int status, const QString &message)
{
    m_record.result = result;
    m_record.status = status;
    m_record.message = message;
    m_record.step = stepReached();
}

UnitRecord UnitJob::run()
{
    const Clock::time_point started = Clock::now();
    m_deadline = started + m_o.timeout;
    m_link->start(!m_o.logFolder.isEmpty());
    setStep(QStringLiteral("abertura"));
    const auto watch = [this](const UnitLink::Observation &ob) { onChange(ob); };
    const auto never = [](const UnitLink::Observation &) { return false; };

    Attempt a;
    for (;;) {
        a = openAndWait(*m_link, m_o, UnitLink::idle, QStringLiteral("identificação e releitura"),
                        m_deadline, watch);
        if (a.status != ExitPortClosed || Clock::now() + OpenRetry > started + m_openGrace)
            break;
        m_link->waitUntil(never, Clock::now() + OpenRetry); // ends early when aborted
        if (m_link->cancelled())
            break;
    }

    if (a.status == ExitPortClosed) {
        finish(Result::Silent, ExitPortClosed,
               QStringLiteral("a porta não abriu: %1").arg(a.reason));
    } else if (a.status != ExitDone) {
        // Silent is a port where no unit ever answered; one that did and then went is lost.
        const bool answered = !m_record.model.isEmpty();
        m_anotherUnit = a.seen && a.seen->otherUnit;
        const bool lost = answered || m_link->cancelled() || m_anotherUnit;
        finish(lost ? Result::Lost : Result::Silent, a.status,
               a.seen ? a.reason : stopped(QStringLiteral("identificação e releitura")));
    } else if (QString e = profile::checkAgainstModel(m_profile, m_record.model.toStdString());
               !e.isEmpty()) {
        finish(Result::WrongModel, ExitUsage,
               QStringLiteral("perfil inválido para esta unidade: %1").arg(e));
    } else if (m_record.check) {
        check(*a.seen->snapshot);
    } else if (const QString already = m_claim ? m_claim(m_record.esn) : QString();
               !already.isEmpty()) {
        finish(Result::Already, ExitDone, already);
    } else if (QString e = profile::checkApplicable(m_profile, a.seen->snapshot->form);
               !e.isEmpty()) {
        // What only this unit lacks (a PID its vehicle does not offer) fails this unit alone.
        finish(Result::Refused, ExitRefused,
               QStringLiteral("o perfil não pode ser aplicado: %1").arg(e));
    } else {
        write();
    }
    m_record.finished = QDateTime::currentDateTime();
    m_record.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return m_record;
}

void UnitJob::check(const Snapshot &readBack)
{
    m_plan = planFor(m_profile, readBack);
    if (!m_plan.unusable.isEmpty()) {
        finish(Result::Refused, ExitRefused,
               QStringLiteral("o perfil não pode ser aplicado: %1").arg(m_plan.unusable));
    } else if (m_plan.holds) {
        finish(Result::Matches, ExitDone, QStringLiteral("a unidade tem o perfil: nada gravado"));
    } else {
        for (const std::string &part : m_plan.changes.parts)
            m_record.differences << QString::fromStdString(part);
        const auto n = m_record.differences.size();
        finish(Result::Differs, ExitRefused,
               (n == 1 ? QStringLiteral("1 diferença do perfil")
                       : QStringLiteral("%1 diferenças do perfil").arg(n)) +
                   QStringLiteral(": nada gravado"));
    }
    m_record.step = QStringLiteral("conferência");
}

// As the technician does: once the read-back has filled the window, set the window from the
// profile, press "Configurar", wait for the write and the read-back after it, compare. A line
// lost on the way is waited for; when the same unit is back and read again, the profile is
// written again.
void UnitJob::write()
{
    UnitLink &unit = *m_link;
    m_phase = Phase::Writing;
    const auto onChange = [this](const UnitLink::Observation &ob) { this->onChange(ob); };
    for (int attempt = 1;; ++attempt) {
        m_clicked = false;
        m_stepShown = 0; // a write done again starts from its first step
        // "Configurar" asks for the status report that starts the write itself.
        const auto reported = unit.waitUntil(UnitLink::idleOrOther, m_deadline, onChange);
        if (!reported) {
            finish(Result::Lost, ExitNoAnswer,
                   stopped(QStringLiteral("identificação e releitura")));
            return;
        }
        if (reported->otherUnit) {
            m_anotherUnit = true;
            finish(Result::Lost, ExitOtherUnit, otherUnitAnswered(*reported));
            return;
        }
        if (attempt > 1)
            m_printer.error(m_prefix +
                            QStringLiteral("a unidade voltou: gravando o perfil de novo"));

        const profile::Profile &p = m_profile;
        int endedBefore = 0;
        const QString refused = unit.host().query<QString>([&p, &endedBefore](Session &s) {
            endedBefore = s.state().WritesEnded;
            // Checked again where it is applied: the lists are those the session shows now.
            if (QString e = profile::applyProfile(s, p); !e.isEmpty())
                return e;
            s.cmdConfigurar_Click();
            if (!s.state().ConfigurePending)
                return QStringLiteral("\"Configurar\" está desabilitado");
            return QString();
        });
        if (!refused.isEmpty()) {
            finish(Result::Refused, ExitRefused,
                   QStringLiteral("o perfil não pode ser aplicado: %1").arg(refused));
            return;
        }

        const int connection = UnitLink::connection(unit.observation());
        m_clickConnection = connection;
        m_clicked = true;
        setStep(QStringLiteral("escrita"));
        // The session bounds the write itself: a refusal it cannot write around, or a step
        // unacknowledged after its last send, stops the write and says why. It says how the
        // write ended once the unit is read back after it.
        const auto done = unit.waitUntil(
            [connection, endedBefore](const UnitLink::Observation &ob) {
                return (UnitLink::idle(ob) && ob.snapshot->state.WritesEnded > endedBefore) ||
                       ob.otherUnit || UnitLink::connection(ob) != connection;
            },
            m_deadline, onChange);
        const UnitLink::Observation last = unit.observation();
        if (done && UnitLink::connection(*done) != connection)
            continue; // the line went during the write and came back: write again
        for (const QString &message : last.messages)
            m_printer.error(m_prefix + message);
        if (!done) {
            finish(Result::Lost, ExitNoAnswer, stopped(QStringLiteral("gravação e releitura")));
            return;
        }
        if (done->otherUnit) {
            m_anotherUnit = true;
            finish(Result::Lost, ExitOtherUnit, otherUnitAnswered(*done));
            return;
        }
        const WriteOutcome &outcome = done->snapshot->state.LastWrite;
        const QString summary = QString::fromStdString(outcome.summary);
        for (const std::string &d : outcome.differences)
            m_record.differences << QString::fromStdString(d);
        const Result result = ledger::resultOf(outcome.result);
        finish(result,
               result == Result::Ok     ? ExitDone
               : result == Result::Lost ? ExitNoAnswer
                                        : ExitRefused,
               summary);
        m_record.step = QString::fromStdString(quorvel::stepReached(outcome));
        return;
    }
}

} // namespace quorvel::ctl

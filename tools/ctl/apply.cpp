#include "apply.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "qt/profile/profile.h"
#include "qt/profile/profileform.h"
#include "ctl.h"
#include "options.h"
#include "output.h"
#include "unitsetup.h"

namespace quorvel::ctl {

namespace {

using Clock = std::chrono::steady_clock;
using profile::Profile;

// A refusal of the same parameter after the writer has already dropped what it could: the unit
// will refuse it for ever.
constexpr int RefusalsToGiveUp = 2;

struct UnitRun
{
    std::unique_ptr<UnitLink> link;
    int status = ExitDone;
    QString outcome;
    QStringList differences;
};

bool refusedForGood(const UnitLink::Observation &now, const std::map<std::string, int> &before)
{
    for (const auto &[code, times] : now.refusals) {
        const auto it = before.find(code);
        if (times - (it == before.end() ? 0 : it->second) >= RefusalsToGiveUp)
            return true;
    }
    return false;
}

bool refusedAtAll(const UnitLink::Observation &now, const std::map<std::string, int> &before)
{
    return now.refusals != before;
}

// Open, identify, read back, and check the profile against the unit. Nothing is written.
void prepare(UnitRun &run, const Profile &p, const Options &o, Clock::time_point deadline)
{
    const Attempt a = openAndWait(*run.link, o, UnitLink::idle,
                                  QStringLiteral("identificação e releitura"), deadline);
    if (a.status != ExitDone) {
        run.status = a.status;
        run.outcome = a.status == ExitPortClosed
                          ? QStringLiteral("a porta não abriu: %1").arg(a.reason)
                          : a.reason;
        return;
    }
    const Form &form = a.seen->snapshot->form;
    if (QString e = profile::checkAgainstModel(p, form.txtDevice(0).text); !e.isEmpty()) {
        run.status = ExitUsage;
        run.outcome = QStringLiteral("perfil inválido para esta unidade: %1").arg(e);
        return;
    }
    // What only this unit lacks (a PID its vehicle does not offer) fails this unit alone.
    if (QString e = profile::checkApplicable(p, form); !e.isEmpty()) {
        run.status = ExitRefused;
        run.outcome = QStringLiteral("o perfil não pode ser aplicado: %1").arg(e);
    }
}

// As the technician does: once the read-back has filled the window, set the window from the
// profile, press "Configurar", wait for the write and the read-back after it, compare. A line
// lost on the way is waited for; when the same unit is back and read again, the profile is
// written again.
void write(UnitRun &run, const Profile &p, const Options &o, Clock::time_point deadline,
           Printer &printer, const QString &prefix)
{
    UnitLink &unit = *run.link;
    const auto watch = unit.lineWatcher(
        [&printer, &prefix](const QString &t) { printer.error(prefix + t); });
    int shownStep = -1;
    const auto onChange = [&](const UnitLink::Observation &ob) {
        watch(ob);
        if (!ob.snapshot)
            return;
        const WriteProgress &pr = ob.snapshot->form.progress;
        if (pr.total > 0 && pr.step > 0 && pr.step != shownStep) {
            shownStep = pr.step;
            printer.progress(prefix + QStringLiteral("escrita %1/%2").arg(pr.step).arg(pr.total));
        }
    };
    const std::map<std::string, int> refusalsBefore = unit.observation().refusals;
    for (int attempt = 1;; ++attempt) {
        // "Configurar" asks for the status report that starts the write itself.
        const auto reported = unit.waitUntil(UnitLink::idleOrOther, deadline, onChange);
        if (!reported) {
            run.status = ExitNoAnswer;
            run.outcome = noAnswer(o, QStringLiteral("identificação e releitura"));
            return;
        }
        if (reported->otherUnit) {
            run.status = ExitNoAnswer;
            run.outcome = otherUnitAnswered(*reported);
            return;
        }
        if (attempt > 1)
            printer.error(prefix + QStringLiteral("a unidade voltou: gravando o perfil de novo"));

        const QString refused = unit.host().query<QString>([&p](Session &s) {
            // Checked again where it is applied: the lists are those the session shows now.
            if (QString e = profile::applyProfile(s, p); !e.isEmpty())
                return e;
            s.cmdConfigurar_Click();
            if (!s.state().ConfigurePending)
                return QStringLiteral("\"Configurar\" está desabilitado");
            return QString();
        });
        if (!refused.isEmpty()) {
            run.status = ExitRefused;
            run.outcome = QStringLiteral("o perfil não pode ser aplicado: %1").arg(refused);
            return;
        }

        const int connection = UnitLink::connection(unit.observation());
        const auto done = unit.waitUntil(
            [&refusalsBefore, connection](const UnitLink::Observation &ob) {
                return UnitLink::idle(ob) || refusedForGood(ob, refusalsBefore) ||
                       UnitLink::connection(ob) != connection;
            },
            deadline, onChange);
        const UnitLink::Observation last = unit.observation();
        if (done && UnitLink::connection(*done) != connection &&
            !refusedForGood(*done, refusalsBefore))
            continue; // the line went during the write and came back: write again
        for (const QString &message : last.messages)
            printer.error(prefix + message);
        if (!done || refusedForGood(*done, refusalsBefore)) {
            if (refusedAtAll(last, refusalsBefore)) {
                run.status = ExitRefused;
                run.outcome = QStringLiteral("a unidade recusou a gravação (%1); ela pode ter "
                                             "ficado configurada só em parte")
                                  .arg(QString::fromStdString(last.lastRefusal));
            } else {
                run.status = ExitNoAnswer;
                run.outcome = noAnswer(o, QStringLiteral("gravação e releitura"));
            }
            return;
        }
        if (done->otherUnit) {
            run.status = ExitNoAnswer;
            run.outcome = otherUnitAnswered(*done);
            return;
        }
        if (const std::string &why = done->snapshot->state.WriteStopped; !why.empty()) {
            // The session stopped the write rather than have the unit refuse it for ever.
            run.status = ExitRefused;
            run.outcome = QStringLiteral("a unidade recusou a gravação (%1; %2); ela pode ter "
                                         "ficado configurada só em parte")
                              .arg(QString::fromStdString(why),
                                   QString::fromStdString(last.lastRefusal));
            return;
        }
        run.differences =
            profile::compareProfiles(p, profile::profileFromForm(done->snapshot->form));
        if (!run.differences.isEmpty()) {
            run.status = ExitRefused;
            run.outcome =
                QStringLiteral("%1 diferença(s) na verificação").arg(run.differences.size());
            return;
        }
        const Form &form = done->snapshot->form;
        run.outcome = QStringLiteral("configurado e verificado (%1, ESN %2)")
                          .arg(QString::fromStdString(form.txtDevice(0).text),
                               QString::fromStdString(form.txtDevice(1).text));
        return;
    }
}

template <typename Work> void inParallel(std::vector<UnitRun> &runs, Work work)
{
    std::vector<std::thread> threads;
    threads.reserve(runs.size());
    for (UnitRun &run : runs)
        threads.emplace_back([&run, &work] { work(run); });
    for (std::thread &t : threads)
        t.join();
}

} // namespace

int apply(const Options &o, Printer &printer)
{
    const Clock::time_point deadline = Clock::now() + o.timeout;
    const profile::ProfileResult parsed = profile::loadProfile(o.arguments.first());
    if (!parsed.ok()) {
        printer.error(QStringLiteral("quorvelctl: perfil inválido: %1").arg(parsed.error));
        return ExitUsage;
    }
    const Profile &p = parsed.profile;

    std::vector<UnitRun> runs(static_cast<std::size_t>(o.ports.size()));
    for (qsizetype i = 0; i < o.ports.size(); ++i) {
        runs[static_cast<std::size_t>(i)].link = makeUnit(o, o.ports.at(i), printer);
        runs[static_cast<std::size_t>(i)].link->start(!o.logFolder.isEmpty());
    }
    const bool several = runs.size() > 1;
    auto prefixOf = [several](const UnitRun &run) {
        return several ? run.link->port() + QStringLiteral(": ") : QString();
    };

    // Every unit is identified and the profile checked against each before any is written.
    inParallel(runs, [&](UnitRun &run) { prepare(run, p, o, deadline); });
    const bool invalid = std::any_of(runs.begin(), runs.end(),
                                     [](const UnitRun &r) { return r.status == ExitUsage; });
    if (invalid) {
        for (UnitRun &run : runs) {
            if (run.status == ExitDone) {
                run.status = ExitUsage;
                run.outcome =
                    QStringLiteral("nada gravado: o perfil é inválido para outra unidade");
            }
        }
    } else {
        inParallel(runs, [&](UnitRun &run) {
            if (run.status == ExitDone)
                write(run, p, o, deadline, printer, prefixOf(run));
        });
    }

    int status = ExitDone;
    for (const UnitRun &run : runs) {
        for (const QString &d : run.differences)
            printer.result(prefixOf(run) + d);
        const QString summary = run.link->port() + QStringLiteral(": ") + run.outcome;
        if (run.status == ExitDone)
            printer.info(summary);
        else
            printer.error(summary);
        status = std::max(status, run.status);
    }
    if (invalid)
        status = ExitUsage;
    return status;
}

} // namespace quorvel::ctl

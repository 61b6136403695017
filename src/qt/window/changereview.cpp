/*
 * Puts a question before each action that would write, discard or replace the technician's
 * unwritten choices. Each action takes the host's latest snapshot and compares its form choices
 * with the read-back using config::summarizeChanges. It asks through ask, which is either the set
 * Asker or a QMessageBox. Only on consent does it post the session command through the host. note
 * posts a session Notice. render watches for another unit on the line and asks once per serial,
 * later on the event loop, with m_asking keeping a second question from opening while one is on
 * screen.
 */
#include "qt/window/changereview.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "qt/window/fromstd.h"
#include "catalog/catalog.h"
#include "qt/host/sessionhost.h"
#include "qt/profile/profileform.h"

namespace quorvel {

namespace {

// The ESN is txtDevice(1) and the model txtDevice(0). ESN 123 with model X gives "unidade ESN 123
// (X)", and no ESN gives plain "unidade".
QString unitName(const Form &form)
{
    const QString esn = qs(form.txtDevice(1).text);
    const QString model = qs(form.txtDevice(0).text);
    if (esn.isEmpty())
        return QStringLiteral("unidade");
    return model.isEmpty() ? QStringLiteral("unidade ESN %1").arg(esn)
                           : QStringLiteral("unidade ESN %1 (%2)").arg(esn, model);
}

bool anyRead(const config::ReadConfiguration &read)
{
    // Any one of the three read parts counts as a read-back to compare with.
    return read.map || read.assign || read.pids;
}

QString losses(const config::ChangeSummary &summary)
{
    QStringList said;
    if (!summary.stopsSending.empty()) {
        QStringList fields;
        for (const std::string &f : summary.stopsSending)
            fields << qs(f);
        said << QStringLiteral("deixará de enviar %1").arg(fields.join(QStringLiteral(", ")));
    }
    if (!summary.emptied.empty()) {
        QStringList emptied;
        for (const std::string &s : summary.emptied)
            emptied << qs(s);
        said << QStringLiteral("ficará sem %1").arg(emptied.join(QStringLiteral(", ")));
    }
    // With both kinds of loss the result is "deixará de enviar A, B e ficará sem C".
    return said.join(QStringLiteral(" e "));
}

} // namespace

ChangeReview::ChangeReview(SessionHost &host, QWidget *window)
    : QObject(window), m_host(host), m_window(window)
{
    setObjectName(QStringLiteral("changeReview"));
}

void ChangeReview::setAsker(Asker asker)
{
    m_asker = std::move(asker);
}

bool ChangeReview::ask(const Question &question)
{
    // A set Asker replaces the dialog entirely: its return value is the answer and no box is
    // shown.
    if (m_asker)
        return m_asker(question);
    // With no "no" text the box is informational and has the single yes button.
    QMessageBox box(question.no.isEmpty() ? QMessageBox::Information : QMessageBox::Question,
                    question.title, question.text, QMessageBox::NoButton, m_window);
    box.setObjectName(QStringLiteral("review"));
    box.setTextFormat(Qt::PlainText);
    QPushButton *yes = box.addButton(question.yes, QMessageBox::AcceptRole);
    yes->setObjectName(QStringLiteral("reviewYes"));
    QPushButton *no = nullptr;
    if (!question.no.isEmpty()) {
        no = box.addButton(question.no, QMessageBox::RejectRole);
        no->setObjectName(QStringLiteral("reviewNo"));
        box.setEscapeButton(no);
    }
    // Yes is the default when yesIsDefault is set or there is no second button. Otherwise Enter
    // picks the refusal.
    box.setDefaultButton(question.yesIsDefault || !no ? yes : no);
    box.exec();
    // Any ending but the yes button counts as no, whether the other button, Escape or closing the
    // box.
    return box.clickedButton() == yes;
}

QString ChangeReview::listed(const config::ChangeSummary &summary)
{
    QStringList lines;
    for (const std::string &part : summary.parts)
        lines << QStringLiteral("• ") + qs(part);
    return lines.join(QLatin1Char('\n'));
}

void ChangeReview::configure()
{
    const std::shared_ptr<const Snapshot> snapshot = m_host.latestSnapshot();
    // The write is posted to the session's thread, not run here, and only when called.
    const auto write = [this] { m_host.post([](Session &s) { s.cmdConfigurar_Click(); }); };
    // Before a read-back there is nothing to compare with: the session decides what to write.
    if (!snapshot || !snapshot->form.cmdConfigurar.enabled || !anyRead(snapshot->read)) {
        write();
        return;
    }
    const Form &form = snapshot->form;
    const bool obd = catalog::isObdModel(form.txtDevice(0).text);
    // What the unit would refuse is said here, before anything is offered for writing.
    if (const std::vector<std::string> dups = config::duplicates(form, obd); !dups.empty()) {
        QStringList lines;
        for (const std::string &d : dups)
            lines << QStringLiteral("• ") + qs(d);
        ask({QStringLiteral("Configurar"),
             QStringLiteral("Nada será gravado: a unidade recusaria estas escolhas.\n\n%1\n\n"
                            "Corrija-as e grave de novo.")
                 .arg(lines.join(QLatin1Char('\n'))),
             QStringLiteral("OK"), QString(), true});
        return;
    }
    const config::Choices choices = config::choicesOf(form);
    const config::ChangeSummary summary = config::summarizeChanges(snapshot->read, choices, obd);
    QString text;
    // Even with no change, the write is still offered so the same choices can be written again.
    if (summary.empty()) {
        text = QStringLiteral("As escolhas são as mesmas que a %1 já tem. Gravar de novo?")
                   .arg(unitName(form));
    } else {
        text = QStringLiteral("Gravar na %1:\n\n%2").arg(unitName(form), listed(summary));
        if (summary.losesData())
            text += QStringLiteral("\n\nA unidade %1. Gravar assim mesmo?").arg(losses(summary));
    }
    // A slot that reads an empty PID entry would report nothing: said, with the entry to fill.
    const std::vector<std::string> empty = config::emptyPidSlots(choices, obd);
    if (!empty.empty()) {
        QStringList lines;
        for (const std::string &e : empty)
            lines << QStringLiteral("• ") + qs(e);
        text += QStringLiteral("\n\nAtenção, estes campos não terão valor:\n%1")
                    .arg(lines.join(QLatin1Char('\n')));
    }
    // A plain change goes on Enter; one that loses data, or leaves a slot without a value, waits
    // for a deliberate click.
    if (ask({QStringLiteral("Configurar"), text, QStringLiteral("Gravar"),
             QStringLiteral("Não gravar"), !summary.losesData() && empty.empty()}))
        write();
}

void ChangeReview::reread()
{
    const std::shared_ptr<const Snapshot> snapshot = m_host.latestSnapshot();
    const auto read = [this] { m_host.post([](Session &s) { s.cmdReler_Click(); }); };
    // Every unwritten choice, wherever it was made, is what a technician means to throw away.
    const config::ChangeSummary summary =
        snapshot ? config::summarizeChanges(snapshot->read, config::choicesOf(snapshot->form),
                                            catalog::isObdModel(snapshot->form.txtDevice(0).text))
                 : config::ChangeSummary();
    // A plain reread is posted when there is no snapshot, Reler is disabled, or no choice would be
    // lost.
    if (!snapshot || !snapshot->form.cmdReler.enabled || summary.empty()) {
        read(); // nothing unwritten to lose (or nothing to read: the session says no)
        return;
    }
    const QString text =
        QStringLiteral("A releitura lê de novo toda a configuração da %1 e descarta estas escolhas "
                       "ainda não gravadas:\n\n%2\n\nReler assim mesmo?")
            .arg(unitName(snapshot->form), listed(summary));
    if (ask({QStringLiteral("Releitura"), text, QStringLiteral("Reler e descartar"),
             QStringLiteral("Manter as escolhas"), false}))
        m_host.post([](Session &s) { s.discardChoicesAndReread(); });
}

void ChangeReview::openPort()
{
    const std::shared_ptr<const Snapshot> snapshot = m_host.latestSnapshot();
    const auto open = [this] {
        m_host.post([](Session &s) {
            // The caption is tested on the session's thread when the post runs, so the click is
            // made only while the button still offers to open.
            if (s.form().cmdAbrirPorta.caption == "Abrir")
                s.cmdAbrirPorta_Click();
        });
    };
    // The identity is gone with the closed port; PIDs were read only from the model that has
    // them.
    const config::ChangeSummary summary =
        snapshot && !snapshot->portOpen && anyRead(snapshot->read)
            ? config::summarizeChanges(snapshot->read, config::choicesOf(snapshot->form),
                                       snapshot->read.pids.has_value())
            : config::ChangeSummary();
    if (summary.empty()) {
        open();
        return;
    }
    const QString text =
        QStringLiteral("Abrir a porta lê a configuração da unidade na linha e descarta estas "
                       "escolhas ainda não gravadas:\n\n%1\n\nAbrir assim mesmo?")
            .arg(listed(summary));
    if (ask({QStringLiteral("Abrir"), text, QStringLiteral("Abrir e descartar"),
             QStringLiteral("Manter as escolhas"), false}))
        open();
    else
        note(QStringLiteral("Porta não aberta: as escolhas não gravadas foram mantidas"));
}

bool ChangeReview::openProfile(const profile::Profile &profile, const QString &path)
{
    const std::shared_ptr<const Snapshot> snapshot = m_host.latestSnapshot();
    const QString name = QFileInfo(path).fileName();
    // Returning true lets the caller go on and apply the profile. With no snapshot there is
    // nothing to compare, so nothing is asked.
    if (!snapshot)
        return true;
    // The profile is tried on a copy of the form, so this check never touches the window.
    Form taken = snapshot->form;
    if (!profile::applyProfileToForm(profile, taken).isEmpty())
        return true; // refused where it is applied, which says why
    const Form &form = snapshot->form;
    const bool obd = catalog::isObdModel(form.txtDevice(0).text);
    const config::Choices after = config::choicesOf(taken);
    const bool read = anyRead(snapshot->read);
    // The profile is compared with the unit's read-back when there is one, otherwise with the
    // window's choices. fromWindow always compares with the window.
    const config::ChangeSummary summary =
        read ? config::summarizeChanges(snapshot->read, after, obd)
             : config::summarizeChanges(config::choicesOf(form), after, obd);
    const config::ChangeSummary fromWindow =
        config::summarizeChanges(config::choicesOf(form), after, obd);
    // When the profile matches both the unit and the window, there is nothing to load: this is
    // noted and false is returned.
    if (fromWindow.empty() && summary.empty()) {
        note(
            QStringLiteral("Perfil %1 aberto: igual ao que a %2 já tem").arg(name, unitName(form)));
        return false;
    }
    QString text;
    // The profile equals the unit but not the window, so only unwritten window edits would be
    // replaced.
    if (summary.empty())
        text = QStringLiteral("O perfil %1 é igual ao que a %2 já tem: as alterações ainda não "
                              "gravadas na janela serão substituídas por ele.")
                   .arg(name, unitName(form));
    else
        text = QStringLiteral("O perfil %1 traz estas alterações em relação %2:\n\n%3")
                   .arg(name,
                        read ? QStringLiteral("ao que a %1 tem").arg(unitName(form))
                             : QStringLiteral("às escolhas da janela"),
                        listed(summary));
    if (summary.losesData())
        text += QStringLiteral("\n\nGravado, a unidade %1.").arg(losses(summary));
    text += QStringLiteral("\n\nNada é gravado até pressionar \"Configurar\". Usar o perfil?");
    if (!ask({QStringLiteral("Abrir perfil"), text, QStringLiteral("Usar o perfil"),
              QStringLiteral("Não usar"), true})) {
        note(QStringLiteral("Perfil %1 não foi usado").arg(name));
        return false;
    }
    note(
        summary.empty()
            ? QStringLiteral("Perfil %1 aberto: igual ao que a %2 já tem").arg(name, unitName(form))
            : QStringLiteral("Perfil %1 aberto: %2 alteração(ões) a gravar com \"Configurar\"")
                  .arg(name)
                  .arg(summary.parts.size()));
    return true;
}

void ChangeReview::profileSaved(const QString &path)
{
    note(QStringLiteral("Perfil salvo em %1").arg(QDir::toNativeSeparators(path)));
}

void ChangeReview::note(const QString &text)
{
    // A note of the session's: the status bar shows it and the log keeps it.
    m_host.post([t = text.toStdString()](Session &s) { s.Notice(t); });
}

void ChangeReview::render(const Snapshot &snapshot)
{
    // Asked at most once per other unit's serial, and never while a question is already open.
    if (!snapshot.otherUnit || snapshot.otherUnit->serial == m_otherUnitAsked || m_asking)
        return;
    m_otherUnitAsked = snapshot.otherUnit->serial;
    // Not while the window draws: the question waits for the event loop.
    auto copy = std::make_shared<const Snapshot>(snapshot);
    // With this as the context, the call is dropped if the ChangeReview is destroyed first.
    QTimer::singleShot(0, this, [this, copy] { askAboutOtherUnit(*copy); });
}

void ChangeReview::askAboutOtherUnit(const Snapshot &snapshot)
{
    const Session::OtherUnit &other = *snapshot.otherUnit;
    const QString before = qs(other.before);
    const QString now = qs(other.now);
    // m_asking stays true while the box runs its own event loop, so a render arriving then does
    // not open a second question.
    m_asking = true;
    // Without held choices there is nothing to move: the technician is told, and the session drops
    // its held state.
    if (!other.choicesHeld) {
        ask({QStringLiteral("Outra unidade na linha"),
             QStringLiteral("Na linha está agora a unidade ESN %1, não mais a ESN %2.\n\nA janela "
                            "mostra o que foi lido da ESN %1.")
                 .arg(now, before),
             QStringLiteral("OK"), QString(), true});
        m_asking = false;
        m_host.post([](Session &s) { s.dropHeldChoices(); });
        return;
    }
    const bool take =
        ask({QStringLiteral("Outra unidade na linha"),
             QStringLiteral("Na linha está agora a unidade ESN %1, não mais a ESN %2.\n\nAs "
                            "alterações ainda não gravadas foram feitas para a ESN %2 e não foram "
                            "aplicadas à ESN %1. Trazê-las para a ESN %1? Nada é gravado até "
                            "pressionar \"Configurar\".")
                 .arg(now, before),
             QStringLiteral("Trazer para a ESN %1").arg(now),
             QStringLiteral("Descartar as alterações da ESN %1").arg(before), false});
    m_asking = false;
    // The answer is posted to the session: the held choices are either brought to the new ESN or
    // dropped.
    m_host.post([take, esn = other.now](Session &s) {
        if (take)
            s.takeHeldChoices(esn);
        else
            s.dropHeldChoices();
    });
}

} // namespace quorvel

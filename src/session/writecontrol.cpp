// The session's write control: "Configurar" and "Cancelar", a write that stops partway and the
// read-back after it, and the check of what a write put in against that read-back.
#include "config/configcheck.h"
#include "config/writer.h"
#include "model/text.h"
#include "session/eventscope.h"
#include "session/session.h"

namespace quorvel {

void Session::checkWrittenConfiguration()
{
    if (!m_written || activity() != Activity::Monitoring)
        return;
    const std::vector<std::string> diffs = config::differences(
        *m_written, config::choicesOf(m_form), catalog::isObdModel(m_form.txtDevice(0).text));
    m_written.reset();
    if (diffs.empty()) {
        m_outcome = "Configuração gravada e conferida às " + clockText();
        Note(m_outcome);
        return;
    }
    m_outcome = "Configuração gravada, mas a releitura difere em " + std::to_string(diffs.size()) +
                " ponto(s): " + diffs.front() + (diffs.size() > 1 ? "; …" : "");
    Note(m_outcome);
    for (const std::string &d : diffs)
        trace(TrafficDirection::Note, "Diferença: " + d);
}

void Session::cmdConfigurar_Click()
{
    EventScope scope(m_eventDepth, *this);
    if (!m_form.cmdConfigurar.enabled || !m_settings.writesAllowed)
        return;
    // What the unit would refuse is caught before anything is sent.
    const std::vector<std::string> dups =
        config::duplicates(m_form, catalog::isObdModel(m_form.txtDevice(0).text));
    if (!dups.empty()) {
        std::string text = "Nada foi gravado: ";
        for (std::size_t i = 0; i < dups.size(); ++i)
            text += (i ? "; " : "") + dups[i];
        m_form.txtDevice(3).text = text;
        m_outcome = text;
        Note(text);
        return;
    }
    m_outcome.clear();
    m_written.reset();
    beginWrite(m_state, m_form, writeSteps(catalog::isObdModel(m_form.txtDevice(0).text)));
    // The tick that asks for the status report starting the write runs now, not up to a period
    // later. During identification the tick wakes the unit instead; the write then starts from
    // the identification's own last poll.
    if (!m_state.IdentifyPending)
        PollNow();
}

void Session::cmdCancelar_Click()
{
    EventScope scope(m_eventDepth, *this);
    if (!m_state.ConfigurePending)
        return;
    if (!m_state.WriteStarted) {
        stopWrite("cancelada pelo técnico antes do primeiro comando");
        return;
    }
    // Not in the middle of a step: the writer's next turn stops it.
    m_state.CancelRequested = true;
    m_form.cmdCancelar.enabled = false;
    Note("Cancelando a gravação no próximo passo");
}

std::string Session::partialWriteText() const
{
    const int acked = m_state.StepsAcked;
    const std::string total =
        std::to_string(writeSteps(catalog::isObdModel(m_form.txtDevice(0).text)));
    return "A unidade pode ter ficado configurada só em parte: " +
           (acked == 1 ? "passo 1 de " + total + " aceito"
                       : "passos 1 a " + std::to_string(acked) + " de " + total + " aceitos");
}

void Session::readBackAfterStop()
{
    // Steps the unit accepted are in it now: what it holds is read back into the window, so that
    // its reports are read against the structure they have, and the technician's choices are
    // kept for another "Configurar".
    if (m_state.StepsAcked <= 0)
        return;
    const std::string partial = partialWriteText();
    m_outcome += ". " + partial;
    m_form.txtDevice(3).text = m_outcome;
    Note(partial);
    if (KeptChoices *kept = m_recovery.keep(*this, true))
        kept->overReadBack = true;
    m_state.ReadBackPending = true;
    PollNow();
}

void Session::stopWrite(const std::string &why)
{
    quorvel::stopWrite(*this, why);
    m_outcome = "Gravação interrompida: " + why;
}

void Session::ShowWriterFailure(const std::string &description)
{
    if (text::upper(m_settings.executableName) == "QUORVEL")
        m_form.txtDevice(3).text = description;
    else
        m_messageBox.show(description);
}

} // namespace quorvel

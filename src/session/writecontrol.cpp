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
    const std::string &esn = m_form.txtDevice(1).text;
    if (!m_writeEsn.empty() && esn != m_writeEsn) {
        writeEnded(WriteResult::Lost,
                   "Configuração gravada na ESN " + m_writeEsn + ", mas a ESN " + esn +
                       " respondeu à releitura",
                   "outra unidade respondeu depois da gravação (ESN " + esn + ")");
        return;
    }
    // The one comparison that decides whether a write is verified, for every watcher.
    std::vector<std::string> diffs = config::differences(
        *m_written, config::choicesOf(m_form), catalog::isObdModel(m_form.txtDevice(0).text));
    if (diffs.empty()) {
        writeEnded(WriteResult::Verified, "Configuração gravada e conferida às " + clockText(),
                   "configurado e verificado (" + m_form.txtDevice(0).text + ", ESN " + esn + ")");
        return;
    }
    for (const std::string &d : diffs)
        trace(TrafficDirection::Note, "Diferença: " + d);
    const std::size_t n = diffs.size();
    const std::string message = "Configuração gravada, mas a releitura difere em " +
                                std::to_string(n) + " ponto(s): " + diffs.front() +
                                (n > 1 ? "; …" : "");
    writeEnded(WriteResult::Differs, message,
               n == 1 ? "1 diferença na verificação"
                      : std::to_string(n) + " diferenças na verificação",
               std::move(diffs));
}

void Session::writeEnded(WriteResult result, const std::string &message,
                         const std::string &summary, std::vector<std::string> differences)
{
    WriteOutcome o;
    o.result = result;
    o.written = m_written.has_value();
    m_written.reset();
    o.steps = m_writeSteps;
    o.stepsAcked = o.written ? o.steps : std::min(m_state.StepsAcked, o.steps);
    o.differences = std::move(differences);
    o.unitWords = result == WriteResult::Refused || m_state.WriteUnanswered ? m_state.WriteLastHeard
                                                                           : std::string();
    o.model = m_writeModel;
    o.esn = m_writeEsn;
    o.message = message;
    o.summary = summary;
    // Some of it may be in the unit: said wherever the outcome is read.
    if (!o.written && o.stepsAcked > 0) {
        o.message += ". " + partialWriteText();
        o.summary += "; ela pode ter ficado configurada só em parte";
    }
    m_outcome = o.message;
    m_state.LastWrite = std::move(o);
    ++m_state.WritesEnded;
    if (m_state.LastWrite.written)
        Note(m_outcome);
    if (!m_state.WriteStopped.empty())
        readBackAfterStop();
}

void Session::writeCut(const std::string &why)
{
    if (m_state.ConfigurePending)
        writeEnded(WriteResult::Lost, stoppedMessage(why),
                   stoppedSummary(WriteResult::Lost, why));
    else if (m_written)
        writeEnded(WriteResult::Lost,
                   "Configuração gravada, mas não conferida: " + why + " durante a releitura",
                   "a releitura depois da gravação não terminou: " + why);
    else
        return;
    // What the state line says of a line that went is said by the line's own state.
    m_outcome.clear();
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
        m_refusedHere = text;
        return;
    }
    // What was said of choices that could not be written passes with them.
    if (!m_refusedHere.empty()) {
        if (m_form.statusNote == m_refusedHere)
            m_form.statusNote.clear();
        if (m_form.txtDevice(3).text == m_refusedHere)
            m_form.txtDevice(3).text.clear();
        m_refusedHere.clear();
    }
    // A write still being checked ends unchecked: the new one replaces what it put in.
    if (m_written)
        writeEnded(WriteResult::Lost, "Configuração gravada, mas não conferida",
                   "a releitura depois da gravação não terminou: outra gravação começou");
    m_outcome.clear();
    m_writeAsked.reset();
    m_writeModel = m_form.txtDevice(0).text;
    m_writeEsn = m_form.txtDevice(1).text;
    m_writeSteps = writeSteps(catalog::isObdModel(m_writeModel));
    beginWrite(m_state, m_form, m_writeSteps);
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
    const std::string total = std::to_string(m_writeSteps);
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
    m_form.txtDevice(3).text = m_outcome;
    Note(partialWriteText());
    if (KeptChoices *kept = m_recovery.keep(*this, true))
        kept->overReadBack = true;
    m_state.ReadBackPending = true;
    PollNow();
}

void Session::stopWrite(const std::string &why)
{
    quorvel::stopWrite(*this, why);
    writeEnded(WriteResult::Stopped, stoppedMessage(why),
               stoppedSummary(WriteResult::Stopped, why));
}

void Session::ShowWriterFailure(const std::string &description)
{
    if (text::upper(m_settings.executableName) == "QUORVEL")
        m_form.txtDevice(3).text = description;
    else
        m_messageBox.show(description);
}

} // namespace quorvel

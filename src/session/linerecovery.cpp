#include "session/linerecovery.h"

#include "config/configcheck.h"
#include "protocol/lineformat.h"
#include "session/session.h"

namespace quorvel {

KeptChoices KeptChoices::of(const Form &form)
{
    KeptChoices k;
    k.model = form.txtDevice(0).text;
    k.esn = form.txtDevice(1).text;
    for (int i = 0; i <= ReportFields; ++i)
        k.map[static_cast<std::size_t>(i)] = form.chkSTTP(i).value;
    for (int i = 1; i <= SmallSlots; ++i)
        k.small.push_back(form.cmbSmall(i).text());
    for (int i = 1; i <= MediumSlots; ++i)
        k.medium.push_back(form.cmbMedium(i).text());
    for (int i = 1; i <= LargeSlots; ++i)
        k.large.push_back(form.cmbLarge(i).text());
    for (int i = 1; i <= PidSlots; ++i)
        k.pids.push_back(form.cmbOBDPid(i).text());
    return k;
}

void KeptChoices::applyTo(Form &form) const
{
    const auto select = [](ComboBox &box, const std::string &text) {
        if (text.empty()) {
            box.setListIndex(-1);
            return;
        }
        for (int i = 0; i < box.listCount(); ++i)
            if (box.items[static_cast<std::size_t>(i)].text == text) {
                box.setListIndex(i);
                return;
            }
    };
    const auto at = [](int i) { return static_cast<std::size_t>(i - 1); };
    for (int i = 0; i <= ReportFields; ++i)
        form.chkSTTP(i).value = map[static_cast<std::size_t>(i)];
    for (int i = 1; i <= SmallSlots; ++i)
        select(form.cmbSmall(i), small[at(i)]);
    for (int i = 1; i <= MediumSlots; ++i)
        select(form.cmbMedium(i), medium[at(i)]);
    for (int i = 1; i <= LargeSlots; ++i)
        select(form.cmbLarge(i), large[at(i)]);
    for (int i = 1; i <= PidSlots; ++i)
        select(form.cmbOBDPid(i), pids[at(i)]);
}

void LineRecovery::opened(const std::string &port)
{
    m_wantedPort = port;
    m_lastEsn.clear();
    m_kept.reset();
    forgetOtherUnit();
}

void LineRecovery::closed()
{
    m_wantedPort.clear();
    m_kept.reset();
    forgetOtherUnit();
}

void LineRecovery::lost(const std::string &why)
{
    Form &form = m_s->m_form;
    ModuleState &state = m_s->m_state;
    if (m_s->m_port.isOpen())
        m_s->m_port.close();
    m_s->m_channel.discard(false);
    m_s->m_pollTimer.setEnabled(false);
    if (m_wantedPort.empty() || state.LineLost)
        return; // closed by the technician, or already being reopened
    keep();
    // Choices still waiting for the technician's word stay kept for the unit they were made for.
    if (m_held && !m_kept)
        m_kept = std::move(m_held);
    m_otherUnit.reset();
    m_held.reset();
    if (!form.txtDevice(1).text.empty())
        m_lastEsn = form.txtDevice(1).text;
    const bool writeCut = state.ConfigurePending;
    const bool partial = writeCut && state.StepsAcked > 0;
    state.LineLost = true;
    endWrite(state, form);
    form.Led1.backColor = colour::Red;
    form.Led2.backColor = colour::Red;
    form.cmdConfigurar.enabled = false;
    form.cmdReboot.enabled = false;
    form.cmdReler.enabled = false;
    m_s->m_written.reset();
    std::string text = "Linha perdida na porta " + m_wantedPort;
    if (!why.empty())
        text += " (" + why + ")";
    if (writeCut)
        text += "; a gravação foi interrompida";
    if (partial)
        text += " (" + m_s->partialWriteText() + ")";
    text += ". Tentando reabrir a porta a cada segundo…";
    form.txtDevice(3).text = text;
    m_s->Note(text);
    m_s->m_retryTimer.setInterval(Session::ReopenInterval);
    m_s->m_retryTimer.setEnabled(true);
}

void LineRecovery::giveUp()
{
    m_s->m_state.LineLost = false;
    m_wantedPort.clear();
    m_kept.reset();
    forgetOtherUnit();
    m_s->m_retryTimer.setEnabled(false);
    m_s->showPortClosed();
    m_s->m_form.statusNote = "Porta " + m_s->m_form.cmbPorta.text() + " fechada";
}

bool LineRecovery::retryTick()
{
    Form &form = m_s->m_form;
    if (m_s->m_state.LineLost) {
        std::string error;
        if (!m_s->m_port.open(m_wantedPort, error))
            return false;
        m_s->m_state.LineLost = false;
        for (int i = decltype(form.txtDevice)::LBound; i <= decltype(form.txtDevice)::UBound; ++i)
            form.txtDevice(i).text.clear();
        const std::string text = "Porta " + m_wantedPort + " reaberta: identificando a unidade";
        form.txtDevice(3).text = text;
        m_s->passingNote(text);
        form.Led2.backColor = colour::DarkGreen;
        m_s->startConnection();
        return true;
    }
    if (waitingForAnswer() && m_s->m_clock.monotonic() - m_s->m_lastSentAt >=
                                  m_s->m_pollTimer.interval() * Session::AnswerPatience) {
        askAgain();
        return true;
    }
    return false;
}

bool LineRecovery::waitingForAnswer() const
{
    const ModuleState &state = m_s->m_state;
    return m_s->m_port.isOpen() && !state.LineLost && !m_s->m_pollTimer.isEnabled() &&
           !state.ConfigurePending && (state.IdentifyPending || state.ReadBackPending) &&
           !m_s->m_lastCommand.empty();
}

void LineRecovery::askAgain()
{
    ++m_askedAgain;
    if (m_askedAgain <= 2) {
        const std::string command = m_s->m_lastCommand;
        m_s->passingNote("Sem resposta a " + command + ": perguntando de novo");
        m_s->SendCommand(command);
    } else {
        // The unit lost its place, or is another unit: the identification starts over.
        m_askedAgain = 0;
        m_s->passingNote("Sem resposta da unidade: a identificação recomeça");
        ModuleState &state = m_s->m_state;
        state.IdentifyPending = true;
        state.ReadBackPending = true;
        state.ReadBackAsked.clear(); // a read-back from its start
        m_s->SendCommand(std::string(cmd::Ready));
        return; // the poll wakes the unit from here on, as after "Abrir"
    }
    // Still waiting for that one answer, as before.
    m_s->SetTimerEnabled(false);
}

void LineRecovery::updateRetryTimer()
{
    if (m_s->m_state.LineLost)
        return; // reopening: the timer runs at its own pace
    if (waitingForAnswer()) {
        m_s->m_retryTimer.setInterval(Session::ReopenInterval);
        m_s->m_retryTimer.setEnabled(true);
    } else {
        m_s->m_retryTimer.setEnabled(false);
    }
}

void LineRecovery::identified()
{
    const std::string &esn = m_s->m_form.txtDevice(1).text;
    if (!m_lastEsn.empty() && !m_kept && esn != m_lastEsn)
        noteOtherUnit(m_lastEsn, esn, false);
}

KeptChoices *LineRecovery::keep(bool always)
{
    // Only unwritten work is kept: choices that differ from what the unit was read to hold, or a
    // write that the line cut off.
    const Form &form = m_s->m_form;
    const bool unwritten = form.frmConfig.backColor == colour::Red;
    if (m_kept || (!unwritten && !m_s->m_state.ConfigurePending && !always))
        return m_kept ? &*m_kept : nullptr;
    KeptChoices k = KeptChoices::of(form);
    k.writeCut = m_s->m_state.ConfigurePending;
    m_kept = std::move(k);
    return &*m_kept;
}

bool LineRecovery::restore()
{
    if (!m_kept)
        return true;
    Form &form = m_s->m_form;
    KeptChoices k = std::move(*m_kept);
    m_kept.reset();
    if (k.model != form.txtDevice(0).text) {
        m_s->Note("Outra unidade na linha (modelo " + form.txtDevice(0).text + " em vez de " +
                 k.model + "): as escolhas não gravadas não servem para ela e foram descartadas");
        return true;
    }
    const std::string esn = form.txtDevice(1).text;
    if (!k.esn.empty() && !esn.empty() && k.esn != esn) {
        // Choices made for one tracker are never written to another on their own: they wait
        // for the technician, who sees both ESNs.
        const std::string before = k.esn;
        m_held = std::move(k);
        noteOtherUnit(before, esn, true);
        if (m_s->m_state.ConfigurePending) {
            endWrite(m_s->m_state, form);
            m_s->m_outcome = "Gravação não iniciada: outra unidade na linha (ESN " + esn +
                            " em vez de " + before + ")";
            form.txtDevice(3).text = m_s->m_outcome;
            return false;
        }
        return true;
    }
    applyKept(k);
    const bool differs = config::differsFromRead(form, m_s->m_read);
    if (k.overReadBack) {
        m_s->Note(differs ? "Configuração da unidade relida; as escolhas não gravadas foram "
                           "mantidas. Pressione \"Configurar\" para gravá-las"
                         : "Configuração da unidade relida: ela já tem a configuração escolhida");
        return true;
    }
    if (!differs) {
        m_s->Note(k.writeCut ? "A linha caiu durante a gravação, mas a unidade já tem a "
                              "configuração escolhida"
                            : "A linha caiu; a unidade já tem a configuração escolhida");
        return true;
    }
    std::string text =
        k.writeCut ? "A gravação foi interrompida pela queda da linha" : "A linha caiu";
    text += ": as alterações ainda não gravadas foram mantidas. Pressione \"Configurar\" para "
            "gravá-las";
    m_s->Note(text);
    return true;
}

void LineRecovery::applyKept(const KeptChoices &k)
{
    k.applyTo(m_s->m_form);
    m_s->markChanged();
}

void LineRecovery::noteOtherUnit(const std::string &before, const std::string &now, bool held)
{
    m_otherUnit = OtherUnit{before, now, held, ++m_otherUnitSerial};
    std::string text = "Outra unidade na linha: ESN " + now + " em vez de " + before;
    if (held)
        text += "; as alterações não gravadas da ESN " + before + " não foram aplicadas a ela";
    // The state row says it for as long as it holds; the status bar only for a while.
    m_s->eventNote(text);
}

void LineRecovery::forgetOtherUnit()
{
    m_otherUnit.reset();
    m_held.reset();
}

void LineRecovery::takeHeld(const std::string &esn)
{
    const Form &form = m_s->m_form;
    if (!m_held || !m_otherUnit || esn.empty() || form.txtDevice(1).text != esn) {
        if (m_held && form.txtDevice(1).text != esn)
            m_s->Note("As alterações não foram aplicadas: a unidade na linha não é mais a ESN " +
                     esn);
        return;
    }
    KeptChoices k = std::move(*m_held);
    const std::string before = k.esn;
    forgetOtherUnit();
    if (m_s->m_state.IdentifyPending || m_s->m_state.ReadBackPending) {
        // Taken over the read-back of this unit once it is done, as choices kept for it.
        k.esn = esn;
        m_kept = std::move(k);
        return;
    }
    applyKept(k);
    m_s->Note("As alterações não gravadas da ESN " + before + " foram trazidas para a ESN " + esn +
             ". Pressione \"Configurar\" para gravá-las");
}

void LineRecovery::dropHeld()
{
    if (!m_otherUnit)
        return;
    const bool held = m_held.has_value();
    const std::string before = m_otherUnit->before;
    forgetOtherUnit();
    if (held)
        m_s->Note("As alterações não gravadas da ESN " + before + " foram descartadas");
}

} // namespace quorvel

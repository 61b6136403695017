/*
 * Keeps the technician's unwritten window choices across a lost serial line and reopens the port
 * by name on the retry timer. lost() closes the port, keeps the choices, ends any write and starts
 * the timer. retryTick() then either reopens the port and starts a new connection, or, while a
 * single answer is awaited with polling off, resends the last command. restore() puts kept choices
 * back when the model and ESN still match; a different ESN moves them to m_held until takeHeld()
 * or dropHeld() decides. opened(), closed() and giveUp() clear this state.
 */
#include "session/linerecovery.h"

#include "config/configcheck.h"
#include "protocol/lineformat.h"
#include "session/session.h"

namespace quorvel {

// Reads map boxes 0..ReportFields and the selected text of every slot combo, numbered from 1, so
// each vector holds one entry per slot in slot order; writeCut and overReadBack keep their
// defaults here.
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
    // An empty kept text clears the selection (index -1); otherwise the first item whose text
    // matches exactly is chosen.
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
    // Slot i sits at vector index i-1, so cmbSmall(1) reads small[0]; the vectors must be as long
    // as the slot counts, as of() makes them.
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

// A newly opened port starts a fresh history: the ESN to compare with, kept and held choices and
// any other-unit notice are all cleared.
void LineRecovery::opened(const std::string &port)
{
    m_wantedPort = port;
    m_lastEsn.clear();
    m_kept.reset();
    forgetOtherUnit();
}

// Unlike opened(), the last ESN is left in place; the next opened() clears it.
void LineRecovery::closed()
{
    m_wantedPort.clear();
    m_kept.reset();
    forgetOtherUnit();
}

// The port closes and the poll stops before any check, so the line is shut even when no reopening
// follows.
void LineRecovery::lost(Session &s, const std::string &why)
{
    Form &form = s.m_form;
    ModuleState &state = s.m_state;
    if (s.m_port.isOpen())
        s.m_port.close();
    s.m_channel.discard(false);
    s.m_pollTimer.setEnabled(false);
    if (m_wantedPort.empty() || state.LineLost)
        return; // closed by the technician, or already being reopened
    // Taken while ConfigurePending is still set, so the kept choices record that a write was cut.
    keep(s);
    // Choices still waiting for the technician's word stay kept for the unit they were made for.
    if (m_held && !m_kept)
        m_kept = std::move(m_held);
    m_otherUnit.reset();
    m_held.reset();
    // Remembered so identified() can tell a different unit after reopening; an empty ESN keeps the
    // one before.
    if (!form.txtDevice(1).text.empty())
        m_lastEsn = form.txtDevice(1).text;
    // Both are read before writeCut() and endWrite() reset the write state; partial means at least
    // one step was acknowledged.
    const bool writeCut = state.ConfigurePending;
    const bool partial = writeCut && state.StepsAcked > 0;
    s.writeCut("a linha caiu");
    state.LineLost = true;
    endWrite(state, form);
    form.Led1.backColor = colour::Red;
    form.Led2.backColor = colour::Red;
    form.cmdConfigurar.enabled = false;
    form.cmdReboot.enabled = false;
    form.cmdReler.enabled = false;
    s.m_written.reset();
    std::string text = "Linha perdida na porta " + m_wantedPort;
    if (!why.empty())
        text += " (" + why + ")";
    if (writeCut)
        text += "; a gravação foi interrompida";
    if (partial)
        text += " (" + s.partialWriteText() + ")";
    text += ". Tentando reabrir a porta a cada segundo…";
    form.txtDevice(3).text = text;
    s.Note(text);
    // From here the retry timer is the reopen clock; updateRetryTimer() leaves it alone while
    // LineLost is set.
    s.m_retryTimer.setInterval(Session::ReopenInterval);
    s.m_retryTimer.setEnabled(true);
}

void LineRecovery::giveUp(Session &s)
{
    // LineLost is cleared first, so later events treat the line as closed rather than being
    // reopened.
    s.m_state.LineLost = false;
    m_wantedPort.clear();
    m_kept.reset();
    forgetOtherUnit();
    s.m_retryTimer.setEnabled(false);
    s.showPortClosed();
    s.m_form.statusNote = "Porta " + s.m_form.cmbPorta.text() + " fechada";
}

// Reopening takes precedence while LineLost is set; a failed open returns false and leaves the
// timer running for the next tick.
bool LineRecovery::retryTick(Session &s)
{
    Form &form = s.m_form;
    if (s.m_state.LineLost) {
        std::string error;
        if (!s.m_port.open(m_wantedPort, error))
            return false;
        s.m_state.LineLost = false;
        // Every device box is cleared, the old identity included, so nothing of the unit before
        // shows until the new one identifies.
        for (int i = decltype(form.txtDevice)::LBound; i <= decltype(form.txtDevice)::UBound; ++i)
            form.txtDevice(i).text.clear();
        const std::string text = "Porta " + m_wantedPort + " reaberta: identificando a unidade";
        form.txtDevice(3).text = text;
        s.passingNote(text);
        form.Led2.backColor = colour::DarkGreen;
        s.startConnection();
        return true;
    }
    // Asks again only after AnswerPatience poll intervals have passed since the last send; with a
    // 500 ms interval and a patience of 4 that is 2000 ms.
    if (waitingForAnswer(s) && s.m_clock.monotonic() - s.m_lastSentAt >=
                                   s.m_pollTimer.interval() * Session::AnswerPatience) {
        askAgain(s);
        return true;
    }
    return false;
}

// A write in hand and a running poll both exclude this state, and an empty last command means
// there is nothing to repeat.
bool LineRecovery::waitingForAnswer(const Session &s)
{
    const ModuleState &state = s.m_state;
    return s.m_port.isOpen() && !state.LineLost && !s.m_pollTimer.isEnabled() &&
           !state.ConfigurePending && (state.IdentifyPending || state.ReadBackPending) &&
           !s.m_lastCommand.empty();
}

// The first two silences resend the same command; the third resets the count to 0 and restarts
// identification and a full read-back from the Ready command.
void LineRecovery::askAgain(Session &s)
{
    ++m_askedAgain;
    if (m_askedAgain <= 2) {
        const std::string command = s.m_lastCommand;
        s.passingNote("Sem resposta a " + command + ": perguntando de novo");
        s.SendCommand(command);
    } else {
        // The unit lost its place, or is another unit: the identification starts over.
        m_askedAgain = 0;
        s.passingNote("Sem resposta da unidade: a identificação recomeça");
        ModuleState &state = s.m_state;
        state.IdentifyPending = true;
        state.ReadBackPending = true;
        state.ReadBackAsked.clear(); // a read-back from its start
        s.SendCommand(std::string(cmd::Ready));
        return; // the poll wakes the unit from here on, as after "Abrir"
    }
    // Still waiting for that one answer, as before.
    s.SetTimerEnabled(false);
}

// The interval is set each time because the same timer serves reopening; it runs only while
// waitingForAnswer() holds.
void LineRecovery::updateRetryTimer(Session &s)
{
    if (s.m_state.LineLost)
        return; // reopening: the timer runs at its own pace
    if (waitingForAnswer(s)) {
        s.m_retryTimer.setInterval(Session::ReopenInterval);
        s.m_retryTimer.setEnabled(true);
    } else {
        s.m_retryTimer.setEnabled(false);
    }
}

// Compares only when nothing is kept: kept choices get their own ESN check in restore().
void LineRecovery::identified(Session &s)
{
    const std::string &esn = s.m_form.txtDevice(1).text;
    if (!m_lastEsn.empty() && !m_kept && esn != m_lastEsn)
        noteOtherUnit(s, m_lastEsn, esn, false);
    // From here the unit to compare with is this one: identified again later (its answers
    // stopped for a while, say after a write), it is no other unit.
    if (!esn.empty())
        m_lastEsn = esn;
}

// Keeps at most once: an existing m_kept is returned unchanged. A red config frame marks unwritten
// choices; without it only a pending write or always makes a copy, otherwise null is returned.
KeptChoices *LineRecovery::keep(const Session &s, bool always)
{
    // Only unwritten work is kept: choices that differ from what the unit was read to hold, or a
    // write that the line cut off.
    const Form &form = s.m_form;
    const bool unwritten = form.frmConfig.backColor == colour::Red;
    if (m_kept || (!unwritten && !s.m_state.ConfigurePending && !always))
        return m_kept ? &*m_kept : nullptr;
    KeptChoices k = KeptChoices::of(form);
    k.writeCut = s.m_state.ConfigurePending;
    m_kept = std::move(k);
    return &*m_kept;
}

// m_kept is consumed on every path: a different model discards the choices, a different ESN moves
// them to m_held, and otherwise they are applied. Nothing kept returns true.
bool LineRecovery::restore(Session &s)
{
    if (!m_kept)
        return true;
    Form &form = s.m_form;
    KeptChoices k = std::move(*m_kept);
    m_kept.reset();
    if (k.model != form.txtDevice(0).text) {
        s.Note("Outra unidade na linha (modelo " + form.txtDevice(0).text + " em vez de " +
               k.model + "): as escolhas não gravadas não servem para ela e foram descartadas");
        return true;
    }
    const std::string esn = form.txtDevice(1).text;
    // An empty ESN on either side counts as the same unit.
    if (!k.esn.empty() && !esn.empty() && k.esn != esn) {
        // Choices made for one tracker are never written to another on their own: they wait
        // for the technician, who sees both ESNs.
        const std::string before = k.esn;
        m_held = std::move(k);
        noteOtherUnit(s, before, esn, true);
        // A write in hand ends as lost rather than reaching the other unit, and false tells the
        // caller not to go on.
        if (s.m_state.ConfigurePending) {
            endWrite(s.m_state, form);
            const std::string why =
                "outra unidade na linha (ESN " + esn + " em vez de " + before + ")";
            s.writeEnded(WriteResult::Lost, "Gravação não iniciada: " + why,
                         "a gravação não começou: " + why);
            form.txtDevice(3).text = s.m_outcome;
            return false;
        }
        return true;
    }
    applyKept(s, k);
    // Compares the restored window with what the unit was read to hold; the result only picks
    // which note is shown.
    const bool differs = config::differsFromRead(form, s.m_read);
    if (k.overReadBack) {
        s.Note(differs ? "Configuração da unidade relida; as escolhas não gravadas foram "
                         "mantidas. Pressione \"Configurar\" para gravá-las"
                       : "Configuração da unidade relida: ela já tem a configuração escolhida");
        return true;
    }
    if (!differs) {
        s.Note(k.writeCut ? "A linha caiu durante a gravação, mas a unidade já tem a "
                            "configuração escolhida"
                          : "A linha caiu; a unidade já tem a configuração escolhida");
        return true;
    }
    std::string text =
        k.writeCut ? "A gravação foi interrompida pela queda da linha" : "A linha caiu";
    text += ": as alterações ainda não gravadas foram mantidas. Pressione \"Configurar\" para "
            "gravá-las";
    s.Note(text);
    return true;
}

// applyTo() raises no click, so the window is marked changed here.
void LineRecovery::applyKept(Session &s, const KeptChoices &k)
{
    k.applyTo(s.m_form);
    s.markChanged();
}

void LineRecovery::noteOtherUnit(Session &s, const std::string &before, const std::string &now,
                                 bool held)
{
    // Each notice gets a fresh serial, so two notices naming the same ESNs can still be told
    // apart.
    m_otherUnit = OtherUnit{before, now, held, ++m_otherUnitSerial};
    std::string text = "Outra unidade na linha: ESN " + now + " em vez de " + before;
    if (held)
        text += "; as alterações não gravadas da ESN " + before + " não foram aplicadas a ela";
    // The state row says it for as long as it holds; the status bar only for a while.
    s.eventNote(text);
}

void LineRecovery::forgetOtherUnit()
{
    m_otherUnit.reset();
    m_held.reset();
}

// Acts only when held choices, a notice and the named ESN all match the unit now on the line; an
// answer naming an ESN no longer there is reported and leaves the choices held.
void LineRecovery::takeHeld(Session &s, const std::string &esn)
{
    const Form &form = s.m_form;
    if (!m_held || !m_otherUnit || esn.empty() || form.txtDevice(1).text != esn) {
        if (m_held && form.txtDevice(1).text != esn)
            s.Note("As alterações não foram aplicadas: a unidade na linha não é mais a ESN " + esn);
        return;
    }
    KeptChoices k = std::move(*m_held);
    const std::string before = k.esn;
    forgetOtherUnit();
    // During identification or read-back the choices become kept under the new ESN, so restore()
    // applies them afterwards without its ESN check holding them again.
    if (s.m_state.IdentifyPending || s.m_state.ReadBackPending) {
        // Taken over the read-back of this unit once it is done, as choices kept for it.
        k.esn = esn;
        m_kept = std::move(k);
        return;
    }
    applyKept(s, k);
    s.Note("As alterações não gravadas da ESN " + before + " foram trazidas para a ESN " + esn +
           ". Pressione \"Configurar\" para gravá-las");
}

// Nothing happens without a notice; a notice without held choices is cleared without a note.
void LineRecovery::dropHeld(Session &s)
{
    if (!m_otherUnit)
        return;
    const bool held = m_held.has_value();
    const std::string before = m_otherUnit->before;
    forgetOtherUnit();
    if (held)
        s.Note("As alterações não gravadas da ESN " + before + " foram descartadas");
}

} // namespace quorvel

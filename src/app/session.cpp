/*
 * Runs the dialogue with the unit as events on a window model (m_form) and module state (m_state),
 * publishing the model to the observer. Most events open an EventScope, so nested events publish
 * once, when the outermost ends, unless marked quiet; Pause also publishes. Received bytes pass
 * through the LineAssembler into m_pendingLines, and each line goes through CollectInput to
 * HandleInput. HandleInput hands the line to the identify, configure, read-back or report routine,
 * chosen by the pending flags in that order. The poll timer sends the ready command while
 * identifying and the status poll after that. After a port failure the port is closed, and the
 * next send reopens it.
 */
#include "app/session.h"

#include <cstdio>

#include "protocol/lineformat.h"
#include "protocol/text.h"

namespace quorvel {

namespace {

// Pause at each poll tick while a read-back is pending.
constexpr Millis ReadBackTickPause{100};

// Counts nested events so that only the outermost one publishes.
class EventScope
{
public:
    EventScope(int &depth, Session &session) : m_depth(depth), m_session(session) { ++m_depth; }
    ~EventScope()
    {
        // Only the outermost scope's flag counts: a quiet inner scope cannot stop its outer scope
        // from publishing.
        if (--m_depth == 0 && m_publish)
            m_session.publish();
    }
    // The event changed nothing that shows.
    void quiet() { m_publish = false; }
    // A copy would decrement the shared depth twice.
    EventScope(const EventScope &) = delete;
    EventScope &operator=(const EventScope &) = delete;

private:
    int &m_depth;
    Session &m_session;
    bool m_publish = true;
};

} // namespace

Session::Session(Seams seams, SessionSettings settings)
    : m_port(seams.port), m_pollTimer(seams.pollTimer), m_lineTimer(seams.lineTimer),
      m_clock(seams.clock), m_messageBox(seams.messageBox), m_settings(std::move(settings)),
      m_log(m_settings.logFolders)
{
    m_pollTimer.setInterval(m_settings.pollInterval);
    // The line fallback timer runs for the assembler's Fallback period.
    m_lineTimer.setInterval(LineAssembler::Fallback);
}

void Session::publish()
{
    if (m_observer)
        m_observer->published(m_form);
}

void Session::trace(TrafficDirection direction, const std::string &text)
{
    if (m_observer)
        m_observer->traffic({direction, text, m_clock.localNow()});
}

std::string Session::clockText() const
{
    const LocalTime t = m_clock.localNow();
    char buf[16];
    // For example, 9:05:03 becomes "09:05:03".
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
}

// ---------------------------------------------------------------------------------------------
// Start-up

void Session::Form_Load()
{
    EventScope scope(m_eventDepth, *this);
    m_form.cmbPorta.clear();
    // The first lines received go to identification and then to read-back; muting keeps report map
    // clicks from marking a change while the window is built.
    m_state.IdentifyPending = true;
    m_state.ReadBackPending = true;
    m_state.MapClickMuted = true;
    SetTimerEnabled(false);
    // The identify tick counter starts at "4"; Timer1_Timer adds one per tick.
    m_form.Timer1.tag = "4";
    // While configuring, SendCommand pauses this many milliseconds before each command.
    m_state.TxDelayMs = 300;
    m_form.frmConfig.borderStyle = 0;
    m_form.caption = "Quorvel - v:" + std::to_string(m_settings.versionMajor) + "." +
                     std::to_string(m_settings.versionMinor) + "." +
                     std::to_string(m_settings.versionRevision);
    InitReportMapTags();
    LoadPidCatalogue();
    ListPorts();
}

void Session::InitReportMapTags()
{
    // Each box's tag is its bit as decimal text: box 1 "1", box 5 "16", box 24 "8388608".
    for (int i = 1; i <= 24; ++i)
        m_form.chkSTTP(i).tag = std::to_string(1L << (i - 1));
}

void Session::LoadPidCatalogue()
{
    m_state.PidCatalogue = catalog::pidCatalogue();
}

void Session::Form_Resize(int width, int height)
{
    EventScope scope(m_eventDepth, *this);
    m_form.width = width;
    m_form.height = height;
    // A window narrower than the margin leaves the wide fields as they were.
    if (width - 2000 > 0) {
        // For example, a width of 3000 gives 1000 to both fields.
        m_form.txtDeviceWidth3 = width - 2000;
        m_form.txtDeviceWidth4 = width - 2000;
    }
}

// ---------------------------------------------------------------------------------------------
// Ports

void Session::ListPorts()
{
    EventScope scope(m_eventDepth, *this);
    m_form.cmbPorta.clear();
    // An open port is closed before the list is rebuilt.
    if (m_port.isOpen())
        m_port.close();
    // Listed as the system reports them, never opened to find out: opening a port sets its line.
    // A port in use or forbidden says so when it is opened.
    for (const std::string &name : m_port.candidates())
        m_form.cmbPorta.addItem(name);
}

void Session::cmdVerificarPortas_Click()
{
    ListPorts();
}

void Session::cmdAbrirPorta_Click()
{
    EventScope scope(m_eventDepth, *this);
    // "Abrir" means no port is open: the device fields are cleared first. Otherwise the poll timer
    // stops before the port closes.
    if (m_form.cmdAbrirPorta.caption == "Abrir") {
        for (int i = decltype(m_form.txtDevice)::LBound; i <= decltype(m_form.txtDevice)::UBound; ++i)
            m_form.txtDevice(i).text.clear();
        for (int i = 1; i <= 10; ++i)
            m_form.txtSmall(i).text.clear();
        for (int i = 1; i <= 8; ++i) {
            m_form.txtMedium(i).text.clear();
            m_form.txtLarge(i).text.clear();
        }
        m_form.Led2.backColor = colour::DarkGreen;
    } else {
        SetTimerEnabled(false);
    }
    // TogglePort acts on the port's real state, not on the caption.
    TogglePort();
}

void Session::TogglePort()
{
    const std::string portName = m_form.cmbPorta.text();
    // With no port name, nothing happens.
    if (portName.empty())
        return;
    if (m_port.isOpen()) {
        m_port.close();
        discardInput();
        m_form.Led1.backColor = colour::Red;
        m_form.Led2.backColor = colour::Red;
        m_form.cmdAbrirPorta.caption = "Abrir";
        m_form.cmdConfigurar.enabled = false;
        return;
    }
    std::string error;
    if (!m_port.open(portName, error)) {
        // Nothing else changes; the reason is shown so that the technician knows what to fix.
        m_form.txtDevice(3).text = error;
        return;
    }
    // Anything already buffered is dropped, so the first line handled is an answer to this
    // session.
    discardInput();
    m_form.Led1.backColor = colour::Green;
    m_form.cmdAbrirPorta.caption = "Fechar";
    // A new port restarts identification and read-back and cancels any pending write.
    m_state.IdentifyPending = true;
    m_state.ReadBackPending = true;
    m_state.ConfigurePending = false;
    m_form.progress = {};
    m_form.cmdConfigurar.enabled = true;
    InitReportMapTags();
    // The running timer drives the identify ticks.
    SetTimerEnabled(true);
}

void Session::PortFailed()
{
    EventScope scope(m_eventDepth, *this);
    // The line is gone (adapter pulled). Close without touching the window: the next
    // transmission finds the port closed and reopens it.
    if (m_port.isOpen())
        m_port.close();
    discardInput();
}

// ---------------------------------------------------------------------------------------------
// Transmission

void Session::SendCommand(std::string text)
{
    try {
        // Line breaks are removed so that the "\r" added at the write is the only terminator.
        text::replaceAll(text, "\r", "");
        text::replaceAll(text, "\n", "");
        SetTimerEnabled(true);
        // During a write, a status poll tick is not sent.
        const bool poll = text == cmd::StatusPoll;
        if (poll && m_state.ConfigurePending && m_state.WriteStarted) {
            // The tick repeats the write's current step, but only once the unit has had a whole
            // period to answer: a tick that falls due during a pause (the refusal pause is longer
            // than the period) would otherwise discard each answer and repeat the step forever.
            if (m_clock.monotonic() - m_lastWriteCommand >= m_pollTimer.interval())
                HandleInput();
            return;
        }
        // Status polls are never logged.
        if (!poll && m_form.chkLog.value == 1)
            WriteLog(clockText() + " > " + text);
        m_form.Led2.backColor = colour::DarkGreen;
        // Pause publishes before it sleeps.
        if (m_state.ConfigurePending)
            Pause(Millis(m_state.TxDelayMs));
        if (m_port.isOpen()) {
            // Blank text sends nothing, but the LED still changes.
            if (!text::trimSpaces(text).empty()) {
                // Unread input is dropped before each command, and the rest of a line cut by the
                // drop is skipped.
                discardInput(true);
                trace(TrafficDirection::Sent, text);
                if (!m_port.write(text::toLatin1(text) + "\r"))
                    throw DialogueError(8005, "Falha ao escrever na porta");
                if (m_state.ConfigurePending)
                    m_lastWriteCommand = m_clock.monotonic();
            }
        } else {
            // With the port closed, the command is not sent: TogglePort tries to reopen the port
            // named in cmbPorta.
            m_form.Led1.backColor = colour::Red;
            m_form.cmdAbrirPorta.caption = "Abrir";
            TogglePort();
        }
    } catch (const std::exception &) {
        // The timer stays on, so a later tick's send finds the port closed and reopens it.
        SetTimerEnabled(true);
        m_port.close();
        discardInput();
    }
}

void Session::discardInput(bool resync)
{
    const std::string dropped = m_port.discardInput();
    // A cut is a partial line in the assembler or dropped bytes that end mid-line: "OK\r" is
    // whole, "OK" is cut.
    const bool cut = m_assembler.hasPartial() ||
                     (!dropped.empty() && dropped.back() != '\r' && dropped.back() != '\n');
    m_assembler.clear();
    if (resync && cut)
        m_assembler.skipToLineEnd();
    m_pendingLines.clear();
    // No partial line remains, so the fallback has nothing to time.
    m_lineTimer.setEnabled(false);
}

// ---------------------------------------------------------------------------------------------
// Reception

void Session::MSComm1_OnComm()
{
    EventScope scope(m_eventDepth, *this);
    try {
        const std::string bytes = m_port.readAll();
        if (bytes.empty()) {
            // An empty read publishes nothing.
            scope.quiet();
            return;
        }
        // The arrival time lets takeStale later judge whether a partial line is stale.
        m_assembler.feed(bytes, m_clock.monotonic());
        while (m_assembler.hasLine()) {
            LineAssembler::Line line = m_assembler.take();
            // A truncated line is reported, then handled like any other line.
            if (line.truncated) {
                const std::string note = "Linha recebida com mais de " +
                                         std::to_string(LineAssembler::MaxLineLength) +
                                         " caracteres: o excedente foi descartado";
                m_form.txtDevice(3).text = note;
                trace(TrafficDirection::Note, note);
                if (m_form.chkLog.value == 1)
                    WriteLog(clockText() + " ! " + note);
            }
            m_pendingLines.push_back(std::move(line.text));
        }
        // The fallback counts from the last byte: restart it while a line is still open.
        m_lineTimer.setEnabled(false);
        if (m_assembler.hasPartial())
            m_lineTimer.setEnabled(true);
        // Bytes of a line still arriving change nothing in the window; at 9600 baud they come
        // one or a few at a time.
        if (m_pendingLines.empty())
            scope.quiet();
        dispatchPendingLines();
    } catch (const std::exception &) {
        m_port.close();
        discardInput();
    }
}

void Session::LineTimeout()
{
    EventScope scope(m_eventDepth, *this);
    m_lineTimer.setEnabled(false);
    LineAssembler::Line line;
    // A stale partial line is handled as complete; a fresher one rearms the timer.
    if (m_assembler.takeStale(m_clock.monotonic(), line)) {
        m_pendingLines.push_back(std::move(line.text));
        dispatchPendingLines();
    } else if (m_assembler.hasPartial()) {
        m_lineTimer.setEnabled(true);
    }
}

void Session::dispatchPendingLines()
{
    // A transmission while a line is handled discards the lines behind it, as it discards
    // whatever else was received and not yet handled.
    while (!m_pendingLines.empty()) {
        // The line is taken off before handling: CollectInput may send, and a send clears
        // m_pendingLines.
        std::string line = std::move(m_pendingLines.front());
        m_pendingLines.pop_front();
        CollectInput(line);
    }
}

void Session::CollectInput(const std::string &text)
{
    try {
        m_form.Led2.backColor = colour::Green;
        // Whitespace-only lines turn the LED green but are not handled.
        if (text::trimSpaces(text).empty())
            return;
        m_state.RxChunk = text;
        m_state.RxLine = text;
        trace(TrafficDirection::Received, text);
        HandleInput();
    } catch (const std::exception &) {
        // ends silently
    }
}

void Session::HandleInput()
{
    try {
        if (m_form.chkLog.value == 1)
            WriteLog(clockText() + " < " + m_state.RxLine);
        // Identification comes before configuration, configuration before read-back, and read-back
        // before reports.
        if (m_state.IdentifyPending)
            HandleIdentify(*this);
        else if (m_state.ConfigurePending) {
            // The handler is chosen by the model text in txtDevice(0).
            if (catalog::isObdModel(m_form.txtDevice(0).text))
                ConfigureObdModel(*this);
            else
                ConfigureOtherModel(*this);
        } else if (m_state.ReadBackPending)
            HandleReadBack(*this);
        else
            HandleReport(*this);
    } catch (const std::exception &e) {
        // Handler errors are shown in txtDevice(3).
        m_form.txtDevice(3).text = e.what();
    }
}

// ---------------------------------------------------------------------------------------------
// Traffic log

void Session::WriteLog(const std::string &line)
{
    // A successful write clears the failure note left by an earlier failure.
    if (m_log.write(m_clock.localNow(), line)) {
        if (m_logFailed) {
            m_logFailed = false;
            m_form.logNote.clear();
        }
        return;
    }
    if (!m_logFailed) {
        // Shown once, not for every lost line; cleared when writing works again.
        m_logFailed = true;
        // The folders are joined with ", ": folders a and b give "... em a, b".
        std::string where;
        for (const auto &folder : m_log.folders())
            where += (where.empty() ? "" : ", ") + folder.string();
        m_form.logNote = "Não foi possível gravar o log" + (where.empty() ? "" : " em " + where);
        if (!m_log.lastError().empty())
            m_form.logNote += ": " + m_log.lastError();
        trace(TrafficDirection::Note, m_form.logNote);
    }
}

// ---------------------------------------------------------------------------------------------
// Poll timer and buttons

void Session::Timer1_Timer()
{
    EventScope scope(m_eventDepth, *this);
    try {
        if (m_state.ReadBackPending) {
            // A read-back tick shows a red LED and pauses 100 ms, publishing first.
            m_form.Led2.backColor = colour::Red;
            Pause(ReadBackTickPause);
        }
        if (m_state.IdentifyPending) {
            // The tag starts at "4", so the first tick makes "5", which is greater than "10" as
            // text ('5' > '1'); "5" to "9" send, "10" does not, "11" onward do.
            m_form.Timer1.tag = std::to_string(static_cast<long>(text::val(m_form.Timer1.tag)) + 1);
            // Each identify tick sets ReadBackPending, so a read-back follows identification.
            m_state.ReadBackPending = true;
            // Compared as text, as it always was: the tick at "10" sends nothing.
            if (m_form.Timer1.tag > std::string("10"))
                SendCommand(std::string(cmd::Ready));
        } else {
            // During a write, SendCommand turns this poll into a possible retry of the current
            // step.
            SendCommand(std::string(cmd::StatusPoll));
        }
    } catch (const std::exception &e) {
        m_form.txtDevice(3).text = e.what();
    }
}

void Session::cmdReboot_Click()
{
    EventScope scope(m_eventDepth, *this);
    SendCommand(std::string(cmd::Reboot));
}

void Session::cmdReler_Click()
{
    EventScope scope(m_eventDepth, *this);
    // The answer to the supported-PID request is handled as a read-back.
    m_state.ReadBackPending = true;
    SendCommand(std::string(cmd::SupportedPids));
}

void Session::cmdConfigurar_Click()
{
    EventScope scope(m_eventDepth, *this);
    // TogglePort enables the button only while a port is open.
    if (!m_form.cmdConfigurar.enabled)
        return;
    m_state.ConfigurePending = true;
    m_state.WriteStarted = false;
    // Nothing is sent here; the next handled line goes to the configure routine. Progress counts
    // 11 steps for an OBD model and 6 otherwise.
    m_form.progress = {0, catalog::isObdModel(m_form.txtDevice(0).text) ? 11 : 6};
}

void Session::SetTimerEnabled(bool enabled)
{
    m_pollTimer.setEnabled(enabled);
}

void Session::Pause(std::chrono::milliseconds duration)
{
    // The window shows the current model for the length of the pause.
    publish();
    m_clock.sleep(duration);
}

void Session::ShowWriterFailure(const std::string &description)
{
    // With an executable name of "quorvel" in any case, the failure goes to txtDevice(3); with any
    // other name, a message box shows it.
    if (text::upper(m_settings.executableName) == "QUORVEL")
        m_form.txtDevice(3).text = description;
    else
        m_messageBox.show(description);
}

// ---------------------------------------------------------------------------------------------
// Field lists and the clicks on inputs

void Session::flipLed(TextBox &led)
{
    // Any colour other than red becomes red.
    led.backColor = led.backColor == colour::Red ? colour::Green : colour::Red;
}

void Session::BuildFieldLists()
{
    // The timer is off so no tick runs between the list fills; it is turned on again even after an
    // exception.
    SetTimerEnabled(false);
    try {
        const catalog::FieldLists &lists = catalog::fieldListsFor(m_form.txtDevice(0).text);
        m_form.Frame3.enabled = catalog::isObdModel(m_form.txtDevice(0).text);
        // The LED turns green, then alternates after each list and is published each time, ending
        // red.
        m_form.Led2.backColor = colour::Red;
        flipLed(m_form.Led2);
        publish();
        // There are 10 small slots, 8 medium and 8 large, each refilled from the model's lists.
        for (int i = 1; i <= 10; ++i) {
            m_form.cmbSmall(i).clear();
            for (const auto &item : lists.small)
                m_form.cmbSmall(i).addItem(item.text, item.code);
        }
        flipLed(m_form.Led2);
        publish();
        for (int i = 1; i <= 8; ++i) {
            m_form.cmbMedium(i).clear();
            for (const auto &item : lists.medium)
                m_form.cmbMedium(i).addItem(item.text, item.code);
        }
        flipLed(m_form.Led2);
        publish();
        for (int i = 1; i <= 8; ++i) {
            m_form.cmbLarge(i).clear();
            for (const auto &item : lists.large)
                m_form.cmbLarge(i).addItem(item.text, item.code);
        }
        flipLed(m_form.Led2);
        publish();
    } catch (const std::exception &) {
        // the lists may be partly filled; the timer runs again all the same
    }
    SetTimerEnabled(true);
}

void Session::markChanged()
{
    m_form.frmConfig.backColor = colour::Red;
}

void Session::chkSTTPClicked(int index)
{
    // While muted, a click changes nothing else and marks no change.
    if (m_state.MapClickMuted)
        return;
    // Box 0 sets all: boxes 2 to 23 copy its value, and boxes 1 and 24 are always ticked. Each box
    // that changes runs its own click.
    if (index == 0) {
        // Each change raises that box's own click, which only marks the change again.
        for (int i = 2; i <= 23; ++i) {
            const int value = m_form.chkSTTP(0).value;
            if (m_form.chkSTTP(i).value != value) {
                m_form.chkSTTP(i).value = value;
                chkSTTPClicked(i);
            }
        }
        for (int i : {1, 24}) {
            if (m_form.chkSTTP(i).value != 1) {
                m_form.chkSTTP(i).value = 1;
                chkSTTPClicked(i);
            }
        }
    }
    markChanged();
}

void Session::chkSTTP_Click(int index, int value)
{
    EventScope scope(m_eventDepth, *this);
    try {
        // An unticked box (or a muted click) still changes its own value, as a check box does.
        m_form.chkSTTP(index).value = value;
        chkSTTPClicked(index);
    } catch (const std::exception &e) {
        m_form.txtDevice(3).text = e.what();
    }
}

void Session::slotClicked(const std::function<ComboBox &(Form &)> &box, int listIndex)
{
    EventScope scope(m_eventDepth, *this);
    try {
        // Selecting the item and marking the change happen together; an error is shown in
        // txtDevice(3).
        box(m_form).setListIndex(listIndex);
        markChanged();
    } catch (const std::exception &e) {
        m_form.txtDevice(3).text = e.what();
    }
}

void Session::cmbSmall_Click(int index, int listIndex)
{
    // The lambda picks the indexed member of the control array in the form passed to it.
    slotClicked([index](Form &f) -> ComboBox & { return f.cmbSmall(index); }, listIndex);
}

void Session::cmbMedium_Click(int index, int listIndex)
{
    slotClicked([index](Form &f) -> ComboBox & { return f.cmbMedium(index); }, listIndex);
}

void Session::cmbLarge_Click(int index, int listIndex)
{
    slotClicked([index](Form &f) -> ComboBox & { return f.cmbLarge(index); }, listIndex);
}

void Session::cmbOBDPid_Click(int index, int listIndex)
{
    slotClicked([index](Form &f) -> ComboBox & { return f.cmbOBDPid(index); }, listIndex);
}

void Session::applyEdit(const std::function<void(Form &)> &edit)
{
    EventScope scope(m_eventDepth, *this);
    // A whole profile counts as one change and is published once, when the scope ends.
    edit(m_form);
    markChanged();
}

void Session::setPortText(const std::string &text)
{
    EventScope scope(m_eventDepth, *this);
    // The scope publishes the new port text, which openPort in the bench waits for.
    m_form.cmbPorta.setText(text);
}

void Session::setLogValue(int value)
{
    EventScope scope(m_eventDepth, *this);
    m_form.chkLog.value = value;
}

} // namespace quorvel

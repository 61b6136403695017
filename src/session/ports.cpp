// The session's port: listing the system's ports, "Abrir" and "Fechar", a new connection and what a
// closed port shows; a lost line's events, whose work LineRecovery does.
#include <algorithm>

#include "session/eventscope.h"
#include "session/session.h"

namespace quorvel {

void Session::showPortClosed()
{
    if (!m_form.txtDevice(1).text.empty())
        m_closedEsn = m_form.txtDevice(1).text;
    m_form.Led1.backColor = colour::Red;
    m_form.Led2.backColor = colour::Red;
    m_form.cmdAbrirPorta.caption = "Abrir";
    m_form.cmdConfigurar.enabled = false;
    m_form.cmdReboot.enabled = false;
    m_form.cmdReler.enabled = false;
    // The unit is no longer there: its identity, values, a write and an old error go; the
    // technician's choices stay, and the state says the port is closed.
    endWrite(m_state, m_form);
    for (int i : {0, 1, 2, 3, 4})
        m_form.txtDevice(i).text.clear();
    clearUnitValues();
}

void Session::clearUnitValues()
{
    // What the unit on the line reported; none of it belongs to whatever answers next.
    m_valuesAt.clear();
    for (int i = 1; i <= ReportFields; ++i)
        m_form.txtSTTP(i).text.clear();
    clearSlotValues();
}

void Session::clearSlotValues()
{
    for (int i = 1; i <= SmallSlots; ++i)
        m_form.txtSmall(i).text.clear();
    for (int i = 1; i <= MediumSlots; ++i)
        m_form.txtMedium(i).text.clear();
    for (int i = 1; i <= LargeSlots; ++i)
        m_form.txtLarge(i).text.clear();
}

void Session::ListPorts()
{
    EventScope scope(m_eventDepth, *this);
    m_form.cmbPorta.clear();
    // Listing again closes an open line as "Fechar" does: the poll stops, the buttons that send
    // go grey and the list follows the adapters again.
    if (m_port.isOpen() || m_state.LineLost)
        closePort();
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
    if (m_form.cmdAbrirPorta.caption == "Abrir") {
        for (int i = decltype(m_form.txtDevice)::LBound; i <= decltype(m_form.txtDevice)::UBound; ++i)
            m_form.txtDevice(i).text.clear();
        clearSlotValues();
        m_form.Led2.backColor = colour::DarkGreen;
    } else {
        closePort();
        return;
    }
    TogglePort();
}

void Session::closePort()
{
    SetTimerEnabled(false);
    if (m_state.LineLost) {
        m_recovery.giveUp(*this);
        return;
    }
    if (!m_port.isOpen())
        return;
    writeCut("a porta foi fechada");
    m_port.close();
    m_channel.discard(false);
    m_typed.reset();
    m_recovery.closed();
    showPortClosed();
    m_outcome.clear();
}

void Session::TogglePort()
{
    const std::string portName = m_form.cmbPorta.text();
    if (portName.empty())
        return;
    if (m_port.isOpen()) {
        closePort();
        return;
    }
    std::string error;
    if (!m_port.open(portName, error)) {
        // The reason is shown so that the technician knows what to fix; nothing of a unit shows.
        for (int i : {0, 1, 2, 4})
            m_form.txtDevice(i).text.clear();
        clearUnitValues();
        m_form.txtDevice(3).text = error;
        return;
    }
    m_recovery.opened(portName);
    m_rebootAsked = false;
    m_rebootAckedAt.reset();
    m_form.statusNote.clear();
    startConnection();
}

void Session::startConnection()
{
    // Whatever the line still carries belongs to the connection before this one.
    m_channel.discard(false);
    m_asked.clear();
    m_lastCommand.clear();
    m_typed.reset();
    m_recovery.answered();
    ++m_state.Connection;
    m_state.ShortMapReports = 0;
    m_slowestAnswer = Millis(0); // perhaps another unit
    m_form.Led1.backColor = colour::Green;
    m_form.cmdAbrirPorta.caption = "Fechar";
    m_state.IdentifyPending = true;
    m_state.ReadBackPending = true;
    m_state.ReadBackAsked.clear();
    endWrite(m_state, m_form);
    m_form.cmdConfigurar.enabled = true;
    m_form.cmdReboot.enabled = true;
    m_form.cmdReler.enabled = true;
    clearUnitValues();
    m_outcome.clear();
    m_written.reset();
    m_read = {};
    m_openedAt = m_clock.monotonic();
    m_closedEsn.clear();
    m_received = false;
    m_sendsUnanswered = 0;
    InitReportMapTags();
    SetTimerEnabled(true);
}

void Session::RetryTimer_Timer()
{
    EventScope scope(m_eventDepth, *this);
    if (!m_recovery.retryTick(*this))
        scope.quiet();
}

void Session::takeHeldChoices(const std::string &esn)
{
    EventScope scope(m_eventDepth, *this);
    m_recovery.takeHeld(*this, esn);
}

void Session::dropHeldChoices()
{
    EventScope scope(m_eventDepth, *this);
    m_recovery.dropHeld(*this);
}

void Session::RefreshPorts()
{
    EventScope scope(m_eventDepth, *this);
    if (m_port.isOpen() || m_state.LineLost || !m_recovery.wantedPort().empty()) {
        scope.quiet();
        return;
    }
    const std::vector<std::string> names = m_port.candidates();
    std::vector<std::string> listed;
    for (const ComboItem &item : m_form.cmbPorta.items)
        listed.push_back(item.text);
    if (names == listed) {
        scope.quiet();
        return;
    }
    ComboBox &box = m_form.cmbPorta;
    const bool selected = box.listIndex >= 0;
    const std::string current = box.text();
    box.clear();
    for (const std::string &name : names)
        box.addItem(name);
    const auto found = std::find(names.begin(), names.end(), current);
    if (selected && found != names.end())
        box.setListIndex(static_cast<int>(found - names.begin()));
    else if (!current.empty())
        box.setText(current); // a typed name, or an adapter that went away, stays as text
}

void Session::PortFailed()
{
    EventScope scope(m_eventDepth, *this);
    // The line is gone (adapter pulled): the same name is opened again until it comes back or
    // the technician closes it.
    m_recovery.lost(*this, "");
}

} // namespace quorvel

// The session: window model, module state, port, timers and traffic log, with every routine of the
// dialogue. Each public routine is one event; the session publishes the window model after every
// event and before every pause. It runs on one thread and knows nothing of how it is driven: the
// Qt host runs it on a worker thread, tests and tools call it directly with fakes.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/form.h"
#include "app/modulestate.h"
#include "catalog/catalog.h"
#include "protocol/dialogue.h"
#include "serial/lineassembler.h"
#include "serial/seams.h"
#include "serial/trafficlog.h"

namespace quorvel {

struct SessionSettings
{
    // Compared in upper case with "QUORVEL" to choose where a writer's failure is shown.
    std::string executableName = "quorvel";
    // Candidate folders of the traffic log, in order of preference.
    std::vector<std::filesystem::path> logFolders;
    catalog::NumberFormat numberFormat;
    // The poll period; tools and tests may shorten it, the window keeps the standard 2000 ms.
    Millis pollInterval{2000};
    // Major, minor and revision shown in the window caption.
    int versionMajor = 1, versionMinor = 0, versionRevision = 0;
};

enum class TrafficDirection { Sent, Received, Note };

struct TrafficEntry
{
    TrafficDirection direction;
    std::string text;
    LocalTime time;
};

// What the session tells whoever shows it.
class SessionObserver
{
public:
    virtual ~SessionObserver() = default;
    virtual void published(const Form &form) = 0;
    virtual void traffic(const TrafficEntry &) {}
};

class Session : public Dialogue
{
public:
    struct Seams
    {
        Port &port;
        Timer &pollTimer;
        Timer &lineTimer; // the fallback for a line that never ends
        Clock &clock;
        MessageBox &messageBox;
    };

    Session(Seams seams, SessionSettings settings = {});

    void setObserver(SessionObserver *observer) { m_observer = observer; }

    // Events
    void Form_Load();
    void Form_Resize(int width, int height);
    void ListPorts();
    void cmdVerificarPortas_Click();
    void cmdAbrirPorta_Click();
    void MSComm1_OnComm(); // bytes have arrived
    void PortFailed();     // the port reported that the line is gone
    void LineTimeout();    // the line fallback timer ran out
    void Timer1_Timer();
    void cmdReboot_Click();
    void cmdReler_Click();
    void cmdConfigurar_Click();
    // User actions on inputs: the new value is applied, then the control's click runs.
    void chkSTTP_Click(int index, int value);
    void cmbSmall_Click(int index, int listIndex);
    void cmbMedium_Click(int index, int listIndex);
    void cmbLarge_Click(int index, int listIndex);
    void cmbOBDPid_Click(int index, int listIndex);
    void setPortText(const std::string &text);
    void setLogValue(int value);
    // Applies a whole edit of the inputs at once (a loaded profile): report map boxes, slot and
    // PID selections. Marks the configuration as changed, like the user's own clicks.
    void applyEdit(const std::function<void(Form &)> &edit);

    // Routines the events share
    void TogglePort();
    void SendCommand(std::string text) override;
    void CollectInput(const std::string &text);
    void HandleInput();
    void WriteLog(const std::string &line) override;
    void BuildFieldLists() override;
    void InitReportMapTags();
    void LoadPidCatalogue();

    // Dialogue
    Form &form() override { return m_form; }
    ModuleState &state() override { return m_state; }
    const Form &form() const { return m_form; }
    const ModuleState &state() const { return m_state; }
    void Pause(std::chrono::milliseconds duration) override;
    void SetTimerEnabled(bool enabled) override;
    void ShowWriterFailure(const std::string &description) override;
    const catalog::NumberFormat &numberFormat() const override { return m_settings.numberFormat; }

    bool portOpen() const { return m_port.isOpen(); }
    const SessionSettings &settings() const { return m_settings; }
    void publish();

private:
    void chkSTTPClicked(int index);
    void markChanged();
    // A slot or PID list choice: selects the item and marks the configuration changed.
    void slotClicked(const std::function<ComboBox &(Form &)> &box, int listIndex);
    void dispatchPendingLines();
    // Drops everything received and not yet handled; with resync, the rest of a line cut by the
    // drop is dropped when it arrives.
    void discardInput(bool resync = false);
    void trace(TrafficDirection direction, const std::string &text);
    std::string clockText() const;
    static void flipLed(TextBox &led);

    Port &m_port;
    Timer &m_pollTimer;
    Timer &m_lineTimer;
    Clock &m_clock;
    MessageBox &m_messageBox;
    SessionSettings m_settings;
    SessionObserver *m_observer = nullptr;

    Form m_form;
    ModuleState m_state;
    LineAssembler m_assembler;
    std::deque<std::string> m_pendingLines;
    TrafficLog m_log;
    bool m_logFailed = false;
    // When the last command of a write went out, for the poll tick's retry.
    Millis m_lastWriteCommand{-1000000};
    int m_eventDepth = 0;
};

} // namespace quorvel

// The session: window model, module state, port, timers and traffic log, with every routine of the
// dialogue. Each public routine is one event; the session publishes the window model after every
// event and before every pause. It runs on one thread and knows nothing of how it is driven: the
// Qt host runs it on a worker thread, tests and tools call it directly with fakes. Its routines
// are defined by job: session.cpp the events and their plumbing, ports.cpp the port,
// writecontrol.cpp the write control; LineRecovery, stateText and SessionLog are parts apart.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <array>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "config/configcheck.h"
#include "model/form.h"
#include "model/modulestate.h"
#include "protocol/dialogue.h"
#include "serial/linechannel.h"
#include "serial/seams.h"
#include "session/linerecovery.h"
#include "session/sessionlog.h"
#include "session/statetext.h"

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
    // Off for the tools that promise only to read: no write command goes out, whatever arrives.
    bool writesAllowed = true;
    // Off where whoever drives the session lists the ports later (the window, after it shows).
    bool listPortsAtLoad = true;
};

enum class TrafficDirection { Sent, Received, Note };

// Why a line is on the line: the dialogue's own, the periodic status poll and its answer (which a
// view may hide), or a command the technician typed and its answer.
enum class TrafficRole
{
    Dialogue,
    Poll,
    Typed
};

struct TrafficEntry
{
    TrafficDirection direction;
    std::string text;
    LocalTime time;
    TrafficRole role = TrafficRole::Dialogue;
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
        Timer &lineTimer;  // the fallback for a line that never ends
        Timer &retryTimer; // reopening a lost line, asking again for an answer that never came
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
    void RetryTimer_Timer();
    // The system's ports changed, or may have: the list follows them while the port is closed,
    // keeping what the technician chose or typed.
    void RefreshPorts();
    void Timer1_Timer();
    void cmdReboot_Click();
    void cmdReler_Click();
    // Every choice not yet written goes: the unit's whole configuration is read again into the
    // window, as after "Abrir".
    void discardChoicesAndReread();
    void cmdConfigurar_Click();
    void cmdCancelar_Click();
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
    // A note from whoever drives the session (a profile saved or opened): shown and logged.
    void Notice(const std::string &text);
    // A command the technician typed, sent as it stands with CR; "" when sent, otherwise why not.
    // Refused while the dialogue awaits answers of its own (identification, read-back, write).
    // Its answer goes to the traffic and the status field, never to the dialogue's handlers.
    std::string sendTyped(const std::string &text);

    // Routines the events share
    void TogglePort();
    void SendCommand(std::string text) override;
    void CollectInput(const std::string &text);
    void HandleInput(const ReceivedLine &line);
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
    bool Asked(std::string_view command) const override;
    void Note(const std::string &text) override;
    void Remark(const std::string &text) override;
    void ReadBackApplied(ReadPart part) override;
    std::string HeldField(SlotSize size, int index) override;
    std::string HeldPid(int index) override;
    void PollNow() override;
    void ReadBackNeeded(const std::string &why) override;

    // What the unit was last read to hold, part by part.
    const config::ReadConfiguration &readBack() const { return m_read; }
    // Another unit answered after a lost line (the state sentence says it too).
    using OtherUnit = quorvel::OtherUnit;
    const std::optional<OtherUnit> &otherUnit() const { return m_recovery.otherUnit(); }
    // The technician's answer to it: the held choices go into the window for the unit named
    // (only while that unit is the one on the line; a write still needs "Configurar"), or they
    // are dropped. Either way the notice ends.
    void takeHeldChoices(const std::string &esn);
    void dropHeldChoices();

    bool portOpen() const { return m_port.isOpen(); }
    Activity activity() const { return activityOf(m_state, m_port.isOpen()); }
    const SessionSettings &settings() const { return m_settings; }
    void publish();
    // Called when an outermost event ends.
    void eventEnded(bool publishForm);

    // Intervals of the retry timer's two jobs.
    static constexpr Millis ReopenInterval{1000};
    // An awaited answer is asked again after this many poll periods without it.
    static constexpr int AnswerPatience = 3;
    // How long a write waits for a unit that is in the middle of a line of its own before it
    // sends the command again all the same (a line end lost on the line would keep it open).
    static constexpr Millis BusyPatience{6000};
    // Bytes this recent mean the unit is still sending.
    static constexpr Millis StillSending{500};
    // The longest the dialogue waits for one answer of a unit that answered slowly before.
    static constexpr Millis MaxWritePatience{10000};
    static constexpr Millis NoteShownFor{30000};
    // How long the poll waits for the answer to a typed command.
    static constexpr Millis TypedPatience{3000};

private:
    // Works on the session's window, state and seams as the session's own routines do.
    friend class LineRecovery;

    void startConnection();
    // "Fechar", whatever asks for it: the poll stops, a lost line is given up, the port closes.
    void closePort();
    void readBackAfterStop();
    // The wait for an answer, the write's acknowledgement, and whether the unit is still busy
    // sending or may still answer the last command.
    Millis answerPatience() const;
    bool answerMayComeYet() const;
    bool unitBusy() const;
    // A write that stopped in this event: its outcome, and what it left in the unit read back.
    void writeEndedHere();
    std::string partialWriteText() const;
    // Every way a write ends comes here: the outcome is built once, shown in the state line and
    // kept in the state for whoever watches. `message` is the state line's text, `summary` a
    // record's.
    void writeEnded(WriteResult result, const std::string &message, const std::string &summary,
                    std::vector<std::string> differences = {});
    // The port or the line went under a write, or under the read-back that checks one.
    void writeCut(const std::string &why);
    void countReportMap(const ReceivedLine &line);
    void clearUnitValues();
    void clearSlotValues();
    void showPortClosed();
    void stopWrite(const std::string &why);
    void updateState();
    void checkWrittenConfiguration();
    void chkSTTPClicked(int index);
    void markChanged();
    // A slot or PID list choice: selects the item and marks the configuration changed.
    void slotClicked(const std::function<ComboBox &(Form &)> &box, int listIndex);
    void dispatchPendingLines();
    // A note of a state that passes (reopened, asked again, identifying) leaves the status bar
    // once the unit is back in normal operation; a note of something that happened leaves it
    // after NoteShownFor. Other notes stay until the next.
    void passingNote(const std::string &text);
    void eventNote(const std::string &text);
    bool expireNote();
    // A reboot the unit acknowledged, and its coming back.
    void rebootNews(const ReceivedLine &line);
    void trace(TrafficDirection direction, const std::string &text,
               TrafficRole role = TrafficRole::Dialogue);
    // The answer to a typed command: shown, and handled only as far as it changes the unit.
    void typedAnswer(const ReceivedLine &line);
    std::string clockText() const;
    static void flipLed(TextBox &led);

    Port &m_port;
    Timer &m_pollTimer;
    Clock &m_clock;
    MessageBox &m_messageBox;
    SessionSettings m_settings;
    SessionObserver *m_observer = nullptr;

    Form m_form;
    ModuleState m_state;
    LineChannel m_channel;
    SessionLog m_log;
    // When the last command of a write went out, for the poll tick's retry.
    Millis m_lastWriteCommand{-1000000};
    // The slowest acknowledgement of a write step in this connection.
    Millis m_slowestAnswer{0};
    Timer &m_retryTimer;
    // Commands sent since the port was (re)opened; an answer to anything else is stale.
    std::set<std::string, std::less<>> m_asked;
    std::string m_lastCommand;
    Millis m_lastSentAt{0};
    // The port to reopen, the choices kept across a lost line and another unit on the line.
    LineRecovery m_recovery;
    // What the unit was last read to hold, part by part, for the red frame.
    config::ReadConfiguration m_read;
    // What the last write put in, checked against the read-back after it.
    std::optional<config::Choices> m_written;
    // What the write in hand was asked to put in, as the window held it when the write began: a
    // slot the writer empties to go around a refusal is still asked for.
    std::optional<config::Choices> m_writeAsked;
    // The unit the write in hand goes to, and its number of steps.
    std::string m_writeModel, m_writeEsn;
    int m_writeSteps = 0;
    std::string m_outcome; // the last write's end, shown until something else happens
    // Choices "Configurar" would not write (the same field twice), as said; gone with the next
    // write that begins.
    std::string m_refusedHere;
    Millis m_openedAt{0};
    Millis m_lastReceivedAt{0};
    bool m_received = false; // a line since the port was (re)opened
    int m_sendsUnanswered = 0;
    std::string m_closedEsn; // of the unit whose read-back the window still shows
    int m_eventDepth = 0;
    // Whether the line in hand came with its line end (not taken by the fallback).
    bool m_lineEnded = true;
    std::string m_lastFirstValue; // of the last status report, for a map that never comes
    std::string m_valuesAt;       // when the values shown were reported ("14:03:27"), "" when none
    // A tick asked for by PollNow, run when the outermost event ends.
    bool m_pollNow = false;
    enum class NoteEnds
    {
        Replaced,
        Settled,
        Timed
    };
    NoteEnds m_noteEnds = NoteEnds::Replaced;
    Millis m_noteAt{0};
    bool m_rebootAsked = false;
    // A typed command whose answer is awaited, and when it went out.
    std::optional<std::string> m_typed;
    Millis m_typedAt{0};
    std::optional<Millis> m_rebootAckedAt; // the unit acknowledged and has not been heard since
};

} // namespace quorvel

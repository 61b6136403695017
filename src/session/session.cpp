#include "session/session.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "config/writer.h"
#include "model/text.h"
#include "protocol/lineclass.h"
#include "protocol/lineformat.h"
#include "protocol/reportshape.h"
#include "session/eventscope.h"
#include "session/statetext.h"

namespace quorvel {

namespace {

constexpr Millis ReadBackTickPause{100};

} // namespace

Session::Session(Seams seams, SessionSettings settings)
    : m_port(seams.port), m_pollTimer(seams.pollTimer), m_clock(seams.clock),
      m_messageBox(seams.messageBox), m_settings(std::move(settings)),
      m_channel(seams.port, seams.lineTimer, seams.clock), m_log(m_settings.logFolders),
      m_retryTimer(seams.retryTimer)
{
    m_pollTimer.setInterval(m_settings.pollInterval);
    m_retryTimer.setInterval(ReopenInterval);
}

void Session::eventEnded(bool publishForm)
{
    if (expireNote())
        publishForm = true;
    LineRecovery::updateRetryTimer(*this);
    if (std::exchange(m_pollNow, false) && m_port.isOpen() && !m_state.LineLost) {
        // As if the timer had fired now: its next tick comes a whole period later, so the two
        // never fall together. The tick is an event of its own and publishes when it ends.
        m_pollTimer.setEnabled(false);
        m_pollTimer.setEnabled(true);
        Timer1_Timer();
        return;
    }
    // An event that changed nothing shown (a byte of a line still arriving: at 9600 baud most
    // events) leaves the derived parts of the form as they are.
    if (!publishForm)
        return;
    // The red frame tells whether the window's choices differ from what the unit was read to
    // hold; before any read-back only the technician's own changes set it.
    if (m_read.map || m_read.assign || m_read.pids)
        m_form.frmConfig.backColor = config::differsFromRead(m_form, m_read) ? colour::Red
                                                                              : colour::ButtonFace;
    bool all = true;
    for (int i = 1; i <= ReportFields; ++i)
        all = all && m_form.chkSTTP(i).value == 1;
    m_form.chkSTTP(0).value = all ? 1 : 0;
    updateState();
    publish();
}

void Session::ReadBackApplied(ReadPart part)
{
    const config::Choices now = config::choicesOf(m_form);
    switch (part) {
    case ReadPart::Map:
        m_read.map = now.map;
        break;
    case ReadPart::Slots:
        m_read.assign = std::array<std::vector<std::string>, 3>{now.small, now.medium, now.large};
        if (!catalog::isObdModel(m_form.txtDevice(0).text))
            m_read.pids.reset();
        break;
    case ReadPart::Pids:
        m_read.pids = now.pids;
        break;
    }
}

std::string Session::HeldField(SlotSize size, int index)
{
    return config::heldField(m_form, m_read, size, index);
}

std::string Session::HeldPid(int index)
{
    return config::heldPid(m_form, m_read, index);
}

void Session::updateState()
{
    const Millis now = m_clock.monotonic();
    StateFacts facts;
    facts.activity = activity();
    facts.lineLost = m_state.LineLost;
    facts.port = m_recovery.wantedPort();
    facts.valuesAt = m_valuesAt;
    facts.closedEsn = m_closedEsn;
    facts.model = m_form.txtDevice(0).text;
    facts.esn = m_form.txtDevice(1).text;
    if (m_rebootAckedAt)
        facts.rebootWaiting = now - *m_rebootAckedAt;
    facts.sendsUnanswered = m_sendsUnanswered;
    facts.received = m_received;
    facts.sinceOpened = now - m_openedAt;
    facts.silentFor = now - (m_received ? m_lastReceivedAt : m_openedAt);
    facts.writeStarted = m_state.WriteStarted;
    facts.progress = m_form.progress;
    facts.otherUnit = m_recovery.otherUnit();
    facts.outcome = m_outcome;
    m_form.stateText = stateText(facts);
    m_state.UnitSilent = unitSilent(facts);
}

void Session::PollNow()
{
    m_pollNow = true;
}

void Session::ReadBackNeeded(const std::string &why)
{
    const bool keptBefore = m_recovery.keeping();
    if (KeptChoices *kept = m_recovery.keep(*this); kept && !keptBefore)
        kept->overReadBack = true;
    passingNote("Relendo a configuração da unidade: " + why);
    m_state.ReadBackPending = true;
    m_state.ReadBackAsked.clear(); // a read-back from its start
    PollNow();
}

bool Session::Asked(std::string_view command) const
{
    return m_asked.find(command) != m_asked.end();
}

void Session::Note(const std::string &text)
{
    m_form.statusNote = text;
    m_noteEnds = NoteEnds::Replaced;
    trace(TrafficDirection::Note, text);
    if (m_form.chkLog.value == 1)
        WriteLog(clockText() + " ! " + text);
}

void Session::Notice(const std::string &text)
{
    EventScope scope(m_eventDepth, *this);
    Note(text);
}

void Session::passingNote(const std::string &text)
{
    Note(text);
    m_noteEnds = NoteEnds::Settled;
}

void Session::eventNote(const std::string &text)
{
    Note(text);
    m_noteEnds = NoteEnds::Timed;
    m_noteAt = m_clock.monotonic();
}

bool Session::expireNote()
{
    const bool passed =
        (m_noteEnds == NoteEnds::Settled && activity() == Activity::Monitoring &&
         !m_state.LineLost && !LineRecovery::waitingForAnswer(*this)) ||
        (m_noteEnds == NoteEnds::Timed && m_clock.monotonic() - m_noteAt >= NoteShownFor);
    if (!passed)
        return false;
    m_noteEnds = NoteEnds::Replaced;
    m_form.statusNote.clear();
    return true;
}

void Session::rebootNews(const ReceivedLine &line)
{
    const bool acknowledgement = line.lineClass.kind == LineKind::RebootAcknowledgement;
    if (acknowledgement) {
        ++m_state.RebootsAcknowledged;
        m_state.RebootAckEsn = line.fields.has(1) ? line.fields[1] : std::string();
    }
    if (acknowledgement && m_rebootAsked) {
        m_rebootAsked = false;
        m_rebootAckedAt = m_clock.monotonic();
        // Stays until the unit is heard again, which replaces it.
        Note("Reboot enviado à unidade ESN " + m_form.txtDevice(1).text +
             ": aguardando que ela volte");
    } else if (!acknowledgement && m_rebootAckedAt) {
        const Millis away = m_clock.monotonic() - *m_rebootAckedAt;
        m_rebootAckedAt.reset();
        eventNote("Unidade ESN " + m_form.txtDevice(1).text + " de volta após o reboot (" +
                  std::to_string(away.count() / 1000) + " s)");
    }
}

void Session::Remark(const std::string &text)
{
    trace(TrafficDirection::Note, text);
    if (m_form.chkLog.value == 1)
        WriteLog(clockText() + " ! " + text);
}

void Session::publish()
{
    if (m_observer)
        m_observer->published(m_form);
}

void Session::trace(TrafficDirection direction, const std::string &text, TrafficRole role)
{
    if (m_observer)
        m_observer->traffic({direction, text, m_clock.localNow(), role});
}

std::string Session::clockText() const
{
    const LocalTime t = m_clock.localNow();
    const auto inRange = [](int n) { return n >= 0 && n <= 99; };
    if (inRange(t.hour) && inRange(t.minute) && inRange(t.second)) {
        // Every status report is stamped with this: done by hand, not by snprintf.
        std::string text = "00:00:00";
        for (const auto &[n, at] : {std::pair{t.hour, 0}, {t.minute, 3}, {t.second, 6}}) {
            text[static_cast<std::size_t>(at)] = static_cast<char>('0' + n / 10);
            text[static_cast<std::size_t>(at) + 1] = static_cast<char>('0' + n % 10);
        }
        return text;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
}

// ---------------------------------------------------------------------------------------------
// Start-up

void Session::Form_Load()
{
    EventScope scope(m_eventDepth, *this);
    m_form.cmbPorta.clear();
    m_state.IdentifyPending = true;
    m_state.ReadBackPending = true;
    m_state.MapClickMuted = true;
    SetTimerEnabled(false);
    m_form.Timer1.tag = "4";
    m_state.TxDelayMs = 300;
    m_form.frmConfig.borderStyle = 0;
    // Nothing can be sent before a port is open: these buttons never open one.
    m_form.cmdConfigurar.enabled = false;
    m_form.cmdReboot.enabled = false;
    m_form.cmdReler.enabled = false;
    m_form.cmdCancelar.enabled = false;
    m_form.caption = "Quorvel - v:" + std::to_string(m_settings.versionMajor) + "." +
                     std::to_string(m_settings.versionMinor) + "." +
                     std::to_string(m_settings.versionRevision);
    InitReportMapTags();
    LoadPidCatalogue();
    if (m_settings.listPortsAtLoad)
        ListPorts();
}

void Session::InitReportMapTags()
{
    for (int i = 1; i <= ReportFields; ++i)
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
        m_form.txtDeviceWidth3 = width - 2000;
        m_form.txtDeviceWidth4 = width - 2000;
    }
}

// ---------------------------------------------------------------------------------------------
// Transmission

Millis Session::answerPatience() const
{
    // A period to answer, counted from when the command went out after its pause (a tick that
    // falls due during a pause would otherwise discard each answer and repeat the step for
    // ever). A poll much shorter than the window's (a tool's or a test's) still leaves the unit
    // half a period. A unit that answered slowly before in this connection gets that time and
    // half as much again.
    const Millis base = std::max(m_pollTimer.interval() - Millis(m_state.TxDelayMs),
                                 m_pollTimer.interval() / 2);
    return std::clamp(m_slowestAnswer * 3 / 2, base, std::max(base, MaxWritePatience));
}

bool Session::unitBusy() const
{
    // A unit in the middle of a line of its own (a report it is still finishing), or still
    // sending, answers after it: it is busy, not deaf, for a while. A line end lost on the line
    // would keep it "busy" for ever, hence the bound.
    const Millis now = m_clock.monotonic();
    const bool sending = m_channel.lineOpen() || now - m_channel.lastBytesAt() < StillSending;
    return sending && now - m_lastWriteCommand < BusyPatience;
}

bool Session::answerMayComeYet() const
{
    if (m_sendsUnanswered == 0)
        return false;
    const Millis now = m_clock.monotonic();
    const Millis waited = now - m_lastSentAt;
    const bool sending = m_channel.lineOpen() || now - m_channel.lastBytesAt() < StillSending;
    return waited < answerPatience() || (sending && waited < BusyPatience);
}

void Session::writeEndedHere()
{
    if (m_state.ConfigurePending || m_state.WriteStopped.empty())
        return;
    const std::string &why = m_state.WriteStopped;
    const WriteResult result = m_state.WriteUnanswered ? WriteResult::Lost : WriteResult::Refused;
    writeEnded(result, stoppedMessage(why), stoppedSummary(result, why));
}

void Session::SendCommand(std::string text)
{
    try {
        text::replaceAll(text, "\r", "");
        text::replaceAll(text, "\n", "");
        if (m_state.LineLost)
            return; // nothing goes out until the line is back; the dialogue starts over then
        if (!m_settings.writesAllowed && text::startsWith(text, "AT^PRG")) {
            // A tool that promised to read only: the unit is never reprogrammed.
            Note("Comando de gravação não enviado (somente leitura): " + text);
            return;
        }
        SetTimerEnabled(true);
        const bool poll = text == cmd::StatusPoll;
        if (poll && m_state.ConfigurePending && m_state.WriteStarted) {
            // The tick looks after the write's current command instead: when its acknowledgement
            // has not come in time, a possible refusal heard meanwhile is taken for one, or the
            // command goes again (at most twice), or the write stops.
            if (m_clock.monotonic() - m_lastWriteCommand >= answerPatience() && !unitBusy()) {
                WriteWaitExpired(*this);
                writeEndedHere();
            }
            return;
        }
        if (!poll && m_form.chkLog.value == 1)
            WriteLog(clockText() + " > " + text);
        m_form.Led2.backColor = colour::DarkGreen;
        if (m_state.ConfigurePending)
            Pause(Millis(m_state.TxDelayMs));
        if (m_port.isOpen()) {
            if (!text::trimSpaces(text).empty()) {
                m_channel.discard(true);
                trace(TrafficDirection::Sent, text,
                      poll ? TrafficRole::Poll : TrafficRole::Dialogue);
                // What comes now answers the dialogue, not a command typed before.
                m_typed.reset();
                if (!m_channel.send(text))
                    throw DialogueError(8005, "Falha ao escrever na porta");
                if (m_state.ConfigurePending)
                    m_lastWriteCommand = m_clock.monotonic();
                m_asked.insert(text);
                // A tick asked for earlier is answered by this command: a poll after it would
                // discard its answer on the way (an acknowledgement and the report behind it
                // handled in one read start a read-back and move it on at once).
                m_pollNow = false;
                m_lastCommand = text;
                m_lastSentAt = m_clock.monotonic();
                ++m_sendsUnanswered;
            }
        } else {
            m_form.Led1.backColor = colour::Red;
            m_form.cmdAbrirPorta.caption = "Abrir";
            TogglePort();
        }
    } catch (const std::exception &e) {
        SetTimerEnabled(true);
        m_recovery.lost(*this, e.what());
    }
}

// ---------------------------------------------------------------------------------------------
// Reception

void Session::MSComm1_OnComm()
{
    EventScope scope(m_eventDepth, *this);
    try {
        const LineChannel::Arrival arrival = m_channel.receive();
        if (!arrival.bytes) {
            scope.quiet();
            return;
        }
        for (int i = 0; i < arrival.cutLines; ++i) {
            // Not in the status field: the handler of this same line would overwrite it.
            Note("Linha recebida com mais de " + std::to_string(LineAssembler::MaxLineLength) +
                 " caracteres: o excedente foi descartado");
        }
        // Bytes of a line still arriving change nothing in the window; at 9600 baud they come
        // one or a few at a time.
        if (!m_channel.hasPendingLine())
            scope.quiet();
        dispatchPendingLines();
    } catch (const std::exception &e) {
        m_recovery.lost(*this, e.what());
    }
}

void Session::LineTimeout()
{
    EventScope scope(m_eventDepth, *this);
    m_channel.lineTimedOut();
    dispatchPendingLines();
}

void Session::dispatchPendingLines()
{
    // A transmission while a line is handled discards the lines behind it, as it discards
    // whatever else was received and not yet handled.
    std::string line;
    bool ended = true;
    while (m_channel.nextLine(line, ended)) {
        m_lineEnded = ended;
        CollectInput(line);
    }
    m_lineEnded = true;
}

void Session::CollectInput(const std::string &text)
{
    try {
        m_form.Led2.backColor = colour::Green;
        if (text::trimSpaces(text).empty())
            return;
        m_state.RxChunk = text;
        m_state.RxLine = text;
        m_state.RxLineEnded = m_lineEnded;
        m_recovery.answered();
        m_received = true;
        m_lastReceivedAt = m_clock.monotonic();
        // How long the unit takes to answer, for the patience with it; a line that has waited
        // longer than any wait is no answer (a report of its own).
        if (m_sendsUnanswered > 0 && m_lastReceivedAt - m_lastSentAt <= MaxWritePatience)
            m_slowestAnswer = std::max(m_slowestAnswer, m_lastReceivedAt - m_lastSentAt);
        // Split once here; every check and handler below reads these fields.
        const ReceivedLine line(text);
        const bool report = line.lineClass.kind == LineKind::StatusReport;
        // A status report may be the unit's own, sent while a typed command's answer is on its
        // way: only another line is that answer (or a report, when the poll itself was typed).
        if (m_typed && (!report || *m_typed == cmd::StatusPoll)) {
            m_sendsUnanswered = 0;
            trace(TrafficDirection::Received, text, TrafficRole::Typed);
            typedAnswer(line);
            if (!report)
                return;
        } else {
            const bool pollAnswer =
                report && m_sendsUnanswered > 0 && m_lastCommand == cmd::StatusPoll;
            m_sendsUnanswered = 0;
            trace(TrafficDirection::Received, text,
                  pollAnswer ? TrafficRole::Poll : TrafficRole::Dialogue);
        }
        rebootNews(line);
        countReportMap(line);
        HandleInput(line);
        if (m_recovery.keeping() && !m_state.IdentifyPending && !m_state.ReadBackPending &&
            !m_state.ConfigurePending)
            m_recovery.restore(*this); // the read-back of the unit back on the line is done
        checkWrittenConfiguration();
    } catch (const std::exception &) {
        // ends silently
    }
}

void Session::typedAnswer(const ReceivedLine &line)
{
    const std::string command = *std::exchange(m_typed, std::nullopt);
    if (line.lineClass.kind == LineKind::StatusReport)
        return; // the answer to a typed poll is a report like any other
    if (m_form.chkLog.value == 1)
        WriteLog(clockText() + " < " + m_state.RxLine);
    m_form.txtDevice(3).text = "Resposta a " + command + ": " + m_state.RxLine;
    // A typed write changed the unit behind the window's back: what the window shows as read
    // from it is no longer so.
    if (line.lineClass.kind == LineKind::Acknowledgement)
        ReadBackNeeded("um comando digitado gravou na unidade");
}

std::string Session::sendTyped(const std::string &typed)
{
    EventScope scope(m_eventDepth, *this);
    std::string text = typed;
    text::replaceAll(text, "\r", "");
    text::replaceAll(text, "\n", "");
    if (text::trimSpaces(text).empty())
        return "Nada a enviar";
    if (!m_port.isOpen() || m_state.LineLost)
        return "Não enviado: a porta não está aberta";
    if (m_state.ConfigurePending)
        return "Não enviado: uma gravação está em andamento; espere o fim ou cancele";
    if (m_state.IdentifyPending || m_state.ReadBackPending)
        return "Não enviado: a leitura da unidade está em andamento; espere o fim";
    if (!m_settings.writesAllowed && text::startsWith(text, "AT^PRG"))
        return "Não enviado: comando de gravação (somente leitura)";
    try {
        // As every command: what the line held before belongs to no answer of this one.
        m_channel.discard(true);
        trace(TrafficDirection::Sent, text, TrafficRole::Typed);
        if (m_form.chkLog.value == 1)
            WriteLog(clockText() + " > " + text);
        if (!m_channel.send(text))
            throw DialogueError(8005, "Falha ao escrever na porta");
        m_form.Led2.backColor = colour::DarkGreen;
        m_typed = text;
        m_typedAt = m_clock.monotonic();
    } catch (const std::exception &e) {
        m_recovery.lost(*this, e.what());
        return std::string("Não enviado: ") + e.what();
    }
    return {};
}

void Session::countReportMap(const ReceivedLine &line)
{
    // A report taken before its line end (a busy unit finishing it later) is short because it is
    // not all here yet, not because the unit sends no map: it must not get the unit reprogrammed.
    if (line.lineClass.kind != LineKind::StatusReport)
        return;
    ++m_state.ReportsReceived;
    // No map where it belongs: missing or short, or six characters that are no map (a unit
    // without bit 0 reports its model there). Six characters count only when they repeat: a map
    // damaged on the way differs from one report to the next, and must not get the unit
    // reprogrammed.
    const Fields &f = line.fields;
    const std::string first = f.has(3) ? f[3] : std::string();
    // A report not all here counts as nothing, but breaks a repetition.
    if (isReportMap(first))
        m_state.ShortMapReports = 0;
    else if (m_lineEnded)
        m_state.ShortMapReports = text::length(first) != 6 || first == m_lastFirstValue
                                      ? m_state.ShortMapReports + 1
                                      : 1;
    m_lastFirstValue = first;
}

void Session::HandleInput(const ReceivedLine &line)
{
    try {
        if (m_form.chkLog.value == 1)
            WriteLog(clockText() + " < " + m_state.RxLine);
        if (m_state.IdentifyPending) {
            HandleIdentify(*this, line);
            if (!m_state.IdentifyPending)
                m_recovery.identified(*this);
        } else if (m_state.ConfigurePending) {
            if (m_form.txtDevice(0).text.empty()) {
                // Without a model there is no knowing which sequence the unit takes.
                endWrite(m_state, m_form);
                writeEnded(WriteResult::Stopped,
                           "Gravação não iniciada: a unidade não foi identificada",
                           "a gravação não começou: a unidade não foi identificada");
                m_form.txtDevice(3).text = m_outcome;
                return;
            }
            if (m_state.CancelRequested) {
                stopWrite("cancelada pelo técnico no passo " +
                          std::to_string(m_form.progress.step) + " de " +
                          std::to_string(m_form.progress.total));
                return;
            }
            // A write asked for before the read-back writes what was kept, for this unit only.
            if (!m_recovery.restore(*this))
                return;
            if (!m_writeAsked)
                m_writeAsked = config::choicesOf(m_form);
            const int ackedBefore = m_state.StepsAcked;
            const Millis sentAt = m_lastWriteCommand;
            if (catalog::isObdModel(m_form.txtDevice(0).text))
                ConfigureObdModel(*this, line);
            else
                ConfigureOtherModel(*this, line);
            if (m_state.StepsAcked > ackedBefore)
                m_slowestAnswer = std::max(m_slowestAnswer, m_clock.monotonic() - sentAt);
            if (!m_state.ConfigurePending) {
                // The write ended with this line: done (checked once read back), or stopped.
                if (m_state.WriteStopped.empty())
                    m_written = m_writeAsked ? *m_writeAsked : config::choicesOf(m_form);
                else
                    writeEndedHere();
            }
        } else if (m_state.ReadBackPending)
            HandleReadBack(*this, line);
        else {
            const int shown = m_state.ReportsShown;
            HandleReport(*this, line);
            m_valuesAt = clockText();
            // Published with the report itself: whoever takes each report (plots, monitor) reads
            // its values and this line, not what a line behind it in the same read left.
            if (m_state.ReportsShown != shown)
                publish();
        }
    } catch (const std::exception &e) {
        m_form.txtDevice(3).text = e.what();
    }
}

// ---------------------------------------------------------------------------------------------
// Traffic log

void Session::WriteLog(const std::string &line)
{
    if (const std::string note = m_log.write(m_clock.localNow(), line, m_form); !note.empty())
        trace(TrafficDirection::Note, note);
}

// ---------------------------------------------------------------------------------------------
// Poll timer and buttons

void Session::Timer1_Timer()
{
    EventScope scope(m_eventDepth, *this);
    try {
        if (m_state.ReadBackPending) {
            m_form.Led2.backColor = colour::Red;
            Pause(ReadBackTickPause);
        }
        if (m_state.IdentifyPending) {
            m_form.Timer1.tag = std::to_string(static_cast<long>(text::val(m_form.Timer1.tag)) + 1);
            m_state.ReadBackPending = true;
            // Compared as text, as it always was: the tick at "10" sends nothing. Nor does a tick
            // while the unit may still answer the last question: a slow unit's answer would be
            // discarded by the wake-up and the next answer taken for that question's.
            if (m_form.Timer1.tag > std::string("10") && !answerMayComeYet())
                SendCommand(std::string(cmd::Ready));
        } else if (m_state.ReadBackPending && !m_state.ConfigurePending &&
                   !m_state.ReadBackAsked.empty()) {
            // The read-back waits for the answer to one question (the timer was started again by
            // some other command, a reboot say): a poll would discard that answer, and reports
            // of the map already read are no answer. The question goes out again if it was not
            // the last thing sent, and the wait for it runs on the retry timer.
            if (m_lastCommand != m_state.ReadBackAsked) {
                passingNote("Sem resposta a " + m_state.ReadBackAsked + ": perguntando de novo");
                SendCommand(m_state.ReadBackAsked);
            }
            SetTimerEnabled(false);
        } else if (m_typed && m_clock.monotonic() - m_typedAt < TypedPatience) {
            // The poll would discard the answer to the typed command on its way.
        } else {
            m_typed.reset();
            SendCommand(std::string(cmd::StatusPoll));
        }
    } catch (const std::exception &e) {
        m_form.txtDevice(3).text = e.what();
    }
}

void Session::cmdReboot_Click()
{
    EventScope scope(m_eventDepth, *this);
    if (!m_form.cmdReboot.enabled)
        return;
    m_rebootAsked = true;
    SendCommand(std::string(cmd::Reboot));
}

void Session::cmdReler_Click()
{
    EventScope scope(m_eventDepth, *this);
    if (!m_form.cmdReler.enabled)
        return;
    m_state.ReadBackPending = true;
    m_state.ReadBackAsked.clear(); // a read-back from its start
    m_state.ReadBackAsked = std::string(cmd::SupportedPids);
    SendCommand(std::string(cmd::SupportedPids));
}

void Session::discardChoicesAndReread()
{
    EventScope scope(m_eventDepth, *this);
    if (!m_form.cmdReler.enabled || m_state.ConfigurePending || m_state.IdentifyPending)
        return;
    passingNote("Relendo a configuração da unidade: as escolhas não gravadas foram descartadas");
    m_recovery.forgetKept();
    // The read-back sets the slots the unit has enabled; the others it holds empty.
    for (int i = 1; i <= SmallSlots; ++i)
        m_form.cmbSmall(i).setListIndex(-1);
    for (int i = 1; i <= MediumSlots; ++i)
        m_form.cmbMedium(i).setListIndex(-1);
    for (int i = 1; i <= LargeSlots; ++i)
        m_form.cmbLarge(i).setListIndex(-1);
    m_state.ReadBackPending = true;
    m_state.ReadBackAsked.clear(); // a read-back from its start
    PollNow();
}

void Session::SetTimerEnabled(bool enabled)
{
    m_pollTimer.setEnabled(enabled);
}

void Session::Pause(std::chrono::milliseconds duration)
{
    // Shown as it stands during the pause: the state line says the step the progress bar shows.
    updateState();
    publish();
    m_clock.sleep(duration);
}

// ---------------------------------------------------------------------------------------------
// Field lists and the clicks on inputs

void Session::flipLed(TextBox &led)
{
    led.backColor = led.backColor == colour::Red ? colour::Green : colour::Red;
}

void Session::BuildFieldLists()
{
    SetTimerEnabled(false);
    try {
        const catalog::FieldLists &lists = catalog::fieldListsFor(m_form.txtDevice(0).text);
        m_form.Frame3.enabled = catalog::isObdModel(m_form.txtDevice(0).text);
        if (!m_form.Frame3.enabled)
            for (int i = 1; i <= PidSlots; ++i)
                m_form.cmbOBDPid(i).clear(); // a model without OBD has no PIDs to show
        m_form.Led2.backColor = colour::Red;
        flipLed(m_form.Led2);
        publish();
        for (int i = 1; i <= SmallSlots; ++i) {
            m_form.cmbSmall(i).clear();
            for (const auto &item : lists.small)
                m_form.cmbSmall(i).addItem(item.text, item.code);
        }
        flipLed(m_form.Led2);
        publish();
        for (int i = 1; i <= MediumSlots; ++i) {
            m_form.cmbMedium(i).clear();
            for (const auto &item : lists.medium)
                m_form.cmbMedium(i).addItem(item.text, item.code);
        }
        flipLed(m_form.Led2);
        publish();
        for (int i = 1; i <= LargeSlots; ++i) {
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
    if (m_state.MapClickMuted)
        return;
    if (index == 0) {
        // Each change raises that box's own click, which only marks the change again. The first
        // and the last field are always reported.
        for (int i = 2; i < ReportFields; ++i) {
            const int value = m_form.chkSTTP(0).value;
            if (m_form.chkSTTP(i).value != value) {
                m_form.chkSTTP(i).value = value;
                chkSTTPClicked(i);
            }
        }
        for (int i : {1, ReportFields}) {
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
        box(m_form).setListIndex(listIndex);
        markChanged();
    } catch (const std::exception &e) {
        m_form.txtDevice(3).text = e.what();
    }
}

void Session::cmbSmall_Click(int index, int listIndex)
{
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
    edit(m_form);
    markChanged();
}

void Session::setPortText(const std::string &text)
{
    EventScope scope(m_eventDepth, *this);
    m_form.cmbPorta.setText(text);
}

void Session::setLogValue(int value)
{
    EventScope scope(m_eventDepth, *this);
    m_form.chkLog.value = value;
}

} // namespace quorvel

// The two configuration writers. Each is driven by the tracker's answers: every call looks at the
// line just received, takes the first rule of its table that matches, and sends at most one
// command.
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "model/errors.h"
#include "config/writer.h"
#include "config/configcheck.h"
#include "config/mapvalues.h"
#include "protocol/dialogue.h"
#include "protocol/lineclass.h"
#include "protocol/lineformat.h"
#include "model/text.h"

namespace quorvel {

namespace {

using namespace std::chrono_literals;

// Long enough for the technician to read the message before the write starts over.
constexpr auto RefusalPause = 2000ms;

constexpr std::string_view RefusalMessage =
    "Erro na Configuração: Verifique os parâmetros Assign e se não há duplicidade no Envio dos "
    "PIds";

struct Call
{
    Dialogue &d;
    const Fields &fields;
    const LineClass &line;

    ModuleState &state() { return d.state(); }
    Form &form() { return d.form(); }
};

struct Rule
{
    bool (*test)(Call &);
    void (*action)(Call &);
};

// The unit echoes an accepted write: "PRG;<esn>;OK;" and the command's text after "AT^PRG;;".
// Only the echo of the command just sent moves the write on; a late or repeated acknowledgement
// of an earlier command would otherwise skip a step or end the write early.
bool echoesCommandSent(Call &c)
{
    constexpr std::string_view Prefix = "AT^PRG;;";
    const std::string &sent = c.state().WriteCommand;
    if (c.line.kind != LineKind::Acknowledgement || !text::startsWith(sent, Prefix))
        return false;
    std::string echo;
    for (std::size_t i = 3; c.fields.has(i); ++i)
        echo += (i > 3 ? ";" : "") + c.fields[i];
    return echo == std::string_view(sent).substr(Prefix.size());
}

// Every field a test names is read, so a line too short for the test fails the call rather than
// being taken for a different answer.
bool okGroup(Call &c, std::string_view group)
{
    (void)c.fields[2];
    const bool inGroup = c.fields[3] == group;
    return c.line.kind == LineKind::Acknowledgement && inGroup && echoesCommandSent(c);
}

// OK/g/p: field 2 "OK", field 3 the group, field 4 beginning with p.
bool acked(Call &c, std::string_view group, std::string_view first)
{
    const bool ok = okGroup(c, group);
    const bool param = text::left(c.fields[4], 2) == first;
    return ok && param;
}

// A group-21 acknowledgement of the clearing command whose first entry is exactly `first`.
bool pidClearAcked(Call &c, std::string_view first)
{
    const bool ok = okGroup(c, "21");
    const bool param = c.fields[4] == first;
    return ok && c.state().SecondAssignAcked && param;
}

// The unit's refusal of the command in hand. One that names another group answers an earlier
// command (a repetition the unit took late) and is not this step's.
bool isRefusal(Call &c)
{
    if (c.line.kind != LineKind::Refusal)
        return false;
    const std::string &sent = c.state().WriteCommand;
    if (c.line.code.size() < 2 || sent.size() < 10)
        return true;
    return c.line.code.compare(0, 2, sent, 8, 2) == 0;
}

// A status report starts a write that waits for one. Once the write has sent its first command,
// a report (a busy unit reports on its own) is no answer to it: starting over would send every
// step again, and the unit that keeps reporting would never see the end.
bool startsWrite(Call &c)
{
    (void)c.fields[1];
    return c.line.kind == LineKind::StatusReport && !c.state().WriteStarted;
}

void send(Call &c, std::string command, int step, int total)
{
    c.state().WriteStarted = true;
    c.state().WriteCommand = command;
    c.form().progress = {step, total};
    c.d.SendCommand(std::move(command));
}

// A refusal of a slot's parameter drops that slot and the write starts over without it, after a
// pause to read the message. Anything else would be refused again for ever: a parameter that
// names no slot (the report map, a PID), or one refused already in this write. The write stops.
bool refusalStep(Call &c)
{
    const std::string code = c.fields.count() > 2 ? c.fields[2] : std::string();
    const std::string what = config::refusalText(c.form(), code);
    std::vector<std::string> &refused = c.state().RefusedInWrite;
    const bool again = std::find(refused.begin(), refused.end(), code) != refused.end();
    refused.push_back(code);
    ComboBox *slot = config::refusedSlot(c.form(), code);
    if (!slot || again) {
        stopWrite(c.d, what + (again ? " (pela segunda vez)" : ""));
        return false;
    }
    c.form().txtDevice(3).text = RefusalMessage;
    c.d.Note(what + ": o campo foi retirado e a gravação recomeça sem ele");
    c.d.Pause(RefusalPause);
    slot->setListIndex(-1);
    return true;
}

void endRun(Call &c)
{
    ModuleState &s = c.state();
    endWrite(s, c.form());
    s.IdentifyPending = true;
    s.ReadBackPending = true;
    s.ReadBackAsked.clear();
    // The identification that refills the window begins with the tick: now, not a period later.
    c.d.PollNow();
}

void buildFirstHalf(Call &c)
{
    c.state().ConfigParams = config::assignListFirstHalf(c.form());
}

void buildSecondHalf(Call &c)
{
    c.state().ConfigParams = config::assignListSecondHalf(c.form());
}

std::string group11(Call &c)
{
    return "AT^PRG;;11" + c.state().ConfigParams;
}

std::string group12(Call &c)
{
    return "AT^PRG;;12" + c.state().ConfigParams;
}

void runRules(Dialogue &d, std::span<const Rule> rules, const ReceivedLine &received)
{
    try {
        Call c{d, received.fields, received.lineClass};
        const bool ownAck = echoesCommandSent(c);
        if (ownAck)
            d.state().StepsAcked = d.form().progress.step;
        for (const Rule &rule : rules) {
            if (rule.test(c)) {
                rule.action(c);
                return;
            }
        }
        if (c.line.kind == LineKind::Acknowledgement && !ownAck)
            d.Remark("Confirmação que não responde ao comando em curso, ignorada: " +
                   d.state().RxLine);
    } catch (const DialogueError &e) {
        d.ShowWriterFailure(e.description());
    } catch (const std::exception &e) {
        d.ShowWriterFailure(e.what());
    }
}

void obdSend(Call &c, std::string command, int step)
{
    send(c, std::move(command), step, ObdWriteSteps);
}

const std::array<Rule, 13> ObdRules{{
    {isRefusal,
     [](Call &c) {
         if (refusalStep(c))
             obdSend(c, std::string(cmd::GeneralSettings), 1);
     }},
    {startsWrite,
     [](Call &c) {
         c.state().SecondAssignAcked = false;
         c.state().StepsAcked = 0;
         obdSend(c, std::string(cmd::GeneralSettings), 1);
     }},
    {[](Call &c) { return okGroup(c, "20"); },
     [](Call &c) { obdSend(c, cmd::reportMapWrite(config::reportMapValue(c.form())), 2); }},
    {[](Call &c) { return acked(c, "10", "80"); },
     [](Call &c) { obdSend(c, cmd::assignMapWrite(config::assignMapValue(c.form())), 3); }},
    {[](Call &c) { return acked(c, "10", "81"); },
     [](Call &c) {
         buildFirstHalf(c);
         obdSend(c, group11(c), 4);
     }},
    {[](Call &c) { return acked(c, "11", "00"); }, [](Call &c) { obdSend(c, group12(c), 5); }},
    {[](Call &c) { return acked(c, "12", "00"); },
     [](Call &c) {
         buildSecondHalf(c);
         obdSend(c, group11(c), 6);
     }},
    {[](Call &c) { return acked(c, "11", "45"); },
     [](Call &c) {
         c.state().SecondAssignAcked = true;
         obdSend(c, group12(c), 7);
     }},
    {[](Call &c) {
         const bool ack = acked(c, "12", "45");
         return ack && c.state().SecondAssignAcked;
     },
     [](Call &c) { obdSend(c, cmd::clearPidEntries(0, 19), 8); }},
    {[](Call &c) { return pidClearAcked(c, "00#"); },
     [](Call &c) { obdSend(c, cmd::clearPidEntries(20, 39), 9); }},
    {[](Call &c) { return pidClearAcked(c, "20#"); },
     [](Call &c) { obdSend(c, cmd::clearPidEntries(40, 59), 10); }},
    {[](Call &c) { return pidClearAcked(c, "40#"); },
     [](Call &c) {
         c.state().SecondAssignAcked = false;
         c.state().ConfigParams = "AT^PRG;;21" + config::pidEntries(c.form());
         obdSend(c, c.state().ConfigParams, 11);
     }},
    // The acknowledgement of the PID values: SecondAssignAcked was cleared when they were sent.
    {[](Call &c) {
         return okGroup(c, "21") && !c.state().SecondAssignAcked;
     },
     endRun},
}};

void otherSend(Call &c, std::string command, int step)
{
    send(c, std::move(command), step, OtherWriteSteps);
}

const std::array<Rule, 9> OtherRules{{
    {isRefusal,
     [](Call &c) {
         if (!refusalStep(c))
             return;
         c.form().progress = {0, OtherWriteSteps};
         c.state().WriteCommand = std::string(cmd::GeneralSettings);
         c.d.SendCommand(std::string(cmd::GeneralSettings));
         // This writer does not act on the group-20 answer: the run starts over only with the
         // next status report, so the poll must ask for one again rather than re-hand this line.
         c.state().WriteStarted = false;
     }},
    {startsWrite,
     [](Call &c) {
         c.state().StepsAcked = 0;
         otherSend(c, cmd::reportMapWrite(config::reportMapValue(c.form())), 1);
     }},
    {[](Call &c) { return acked(c, "10", "80"); },
     [](Call &c) { otherSend(c, cmd::assignMapWrite(config::assignMapValue(c.form())), 2); }},
    {[](Call &c) { return acked(c, "10", "81"); },
     [](Call &c) {
         buildFirstHalf(c);
         otherSend(c, group11(c), 3);
     }},
    {[](Call &c) { return acked(c, "11", "00"); }, [](Call &c) { otherSend(c, group12(c), 4); }},
    {[](Call &c) { return acked(c, "12", "00"); },
     [](Call &c) {
         buildSecondHalf(c);
         otherSend(c, group11(c), 5);
     }},
    {[](Call &c) { return acked(c, "11", "45"); },
     [](Call &c) {
         c.state().SecondAssignAcked = true;
         otherSend(c, group12(c), 6);
     }},
    {[](Call &c) {
         const bool ack = acked(c, "12", "45");
         return ack && c.state().SecondAssignAcked;
     },
     [](Call &c) {
         endRun(c);
         c.form().cmdConfigurar.enabled = true;
     }},
    // The general settings sent after a refusal are accepted: this writer does not go on from
    // there, the next status report restarts the run. The tick that asks for it runs now.
    {[](Call &c) { return okGroup(c, "20") && !c.state().WriteStarted; },
     [](Call &c) { c.d.PollNow(); }},
}};

} // namespace

void stopWrite(Dialogue &d, const std::string &why)
{
    endWrite(d.state(), d.form());
    d.state().WriteStopped = why;
    d.form().cmdConfigurar.enabled = true;
    d.form().txtDevice(3).text = "Gravação interrompida: " + why;
    d.Note("Gravação interrompida: " + why);
}

void ConfigureObdModel(Dialogue &d, const ReceivedLine &line)
{
    runRules(d, ObdRules, line);
}

void ConfigureOtherModel(Dialogue &d, const ReceivedLine &line)
{
    runRules(d, OtherRules, line);
}

void ConfigureObdModel(Dialogue &d)
{
    ConfigureObdModel(d, ReceivedLine(d.state().RxLine));
}

void ConfigureOtherModel(Dialogue &d)
{
    ConfigureOtherModel(d, ReceivedLine(d.state().RxLine));
}

} // namespace quorvel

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
#include <utility>
#include <vector>

#include "catalog/catalog.h"
#include "config/configcheck.h"
#include "config/mapvalues.h"
#include "config/writer.h"
#include "model/errors.h"
#include "model/text.h"
#include "protocol/dialogue.h"
#include "protocol/lineclass.h"
#include "protocol/lineformat.h"

namespace quorvel {

namespace {

using namespace std::chrono_literals;

// A unit's line, or a command, quoted in a message: enough to recognise it, never a screenful.
constexpr std::size_t QuotedLine = 80;
constexpr std::size_t QuotedCommand = 40;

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

// The unit acknowledges an accepted write with "OK" in field 2, the group in field 3 and the first
// entry in field 4 ("80#FFFFFF", or only its parameter "80"). A unit may echo further entries
// (each must agree with the one sent), fewer, or none; hex may come in either case, and what
// follows the entries (a trailing ";", a check value) is not examined. An acknowledgement that
// echoes something else answers an earlier command (late, or repeated) and moves nothing.
struct CommandInHand
{
    std::string_view group;
    std::vector<std::string_view> entries;
};

CommandInHand commandInHand(const ModuleState &state)
{
    constexpr std::string_view Prefix = "AT^PRG;;";
    CommandInHand command;
    std::string_view sent = state.WriteCommand;
    if (!text::startsWith(sent, Prefix))
        return command;
    sent.remove_prefix(Prefix.size());
    std::size_t at = sent.find(';');
    command.group = sent.substr(0, at);
    while (at != std::string_view::npos) {
        sent.remove_prefix(at + 1);
        at = sent.find(';');
        command.entries.push_back(sent.substr(0, at));
    }
    return command;
}

bool sameEntry(std::string_view echoed, std::string_view sent)
{
    return echoed.size() == sent.size() &&
           std::equal(echoed.begin(), echoed.end(), sent.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) ==
                      std::toupper(static_cast<unsigned char>(b));
           });
}

bool answersCommandSent(Call &c)
{
    if (c.line.kind != LineKind::Acknowledgement)
        return false;
    const CommandInHand command = commandInHand(c.state());
    if (command.entries.empty() || !c.fields.has(4) || c.fields[3] != command.group)
        return false;
    const std::string_view first = command.entries.front();
    const std::string &echoed = c.fields[4];
    const bool firstAgrees = echoed.find('#') == std::string::npos
                                 ? !echoed.empty() && echoed == first.substr(0, first.find('#'))
                                 : sameEntry(echoed, first);
    if (!firstAgrees)
        return false;
    for (std::size_t i = 5; c.fields.has(i); ++i) {
        const std::string &entry = c.fields[i];
        if (entry.find('#') == std::string::npos)
            break; // the echo of the entries ends here
        if (i - 4 >= command.entries.size() || !sameEntry(entry, command.entries[i - 4]))
            return false;
    }
    return true;
}

// The tests below name the step by the command in hand, which the acknowledgement has been found
// to answer: where two steps' acknowledgements look alike (the PID table cleared, then written
// with no PID), the write's own state tells them apart.
bool okGroup(Call &c, std::string_view group)
{
    return answersCommandSent(c) && commandInHand(c.state()).group == group;
}

// OK/g/p: the command in hand is of group g and its first entry begins with p.
bool acked(Call &c, std::string_view group, std::string_view first)
{
    return okGroup(c, group) &&
           text::left(commandInHand(c.state()).entries.front(), first.size()) == first;
}

// A group-21 acknowledgement of the clearing command whose first entry is exactly `first`.
bool pidClearAcked(Call &c, std::string_view first)
{
    return okGroup(c, "21") && c.state().SecondAssignAcked &&
           commandInHand(c.state()).entries.front() == first;
}

// A line that may be the unit's refusal of the command in hand. It is not acted on at once: a
// unit's own noise can look the same ("ERR", "ERR;BUSY"). If the command's acknowledgement
// follows, the line was noise; if the wait runs out first, it is the refusal.
bool mayBeRefusal(Call &c)
{
    if (c.line.kind != LineKind::Refusal)
        return false;
    std::string &heard = c.state().RefusalHeard;
    // A refusal that names a parameter says more than one that does not: it is the one kept.
    if (heard.empty() || ReceivedLine(heard).lineClass.code.size() != 4 || c.line.code.size() == 4)
        heard = c.state().RxLine;
    return true;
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
    c.state().WriteSends = 1;
    c.state().RefusalHeard.clear();
    c.form().progress = {step, total};
    c.d.SendCommand(std::move(command));
}

// A refusal of a slot's parameter drops that slot and the write starts over without it, after a
// pause to read the message. Anything else would be refused again for ever: a parameter that
// names no slot (the report map, a PID), or a slot refused already in this write. The write
// stops, with the unit's own line.
bool refusalStep(Call &c)
{
    const std::string code = c.fields.count() > 2 ? c.fields[2] : std::string();
    const std::string what = config::refusalText(c.form(), code);
    // Either half names a slot's parameter by the same number, group 11 or 12.
    const std::string slotKey =
        code.size() == 4 && code[0] == '1' && code[1] == '2' ? "11" + code.substr(2) : code;
    std::vector<std::string> &refused = c.state().RefusedInWrite;
    const bool again = std::find(refused.begin(), refused.end(), slotKey) != refused.end();
    refused.push_back(slotKey);
    ComboBox *slot = config::refusedSlot(c.form(), code);
    if (!slot || again) {
        stopWrite(c.d, what + (again ? " (pela segunda vez)" : "") + "; a unidade respondeu \"" +
                           text::elided(c.state().RxLine, QuotedLine) + "\"");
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
        d.state().WriteLastHeard = d.state().RxLine;
        const bool ownAck = answersCommandSent(c);
        if (ownAck) {
            d.state().StepsAcked = d.form().progress.step;
            if (!d.state().RefusalHeard.empty())
                d.Remark("O passo foi confirmado: \"" +
                         text::elided(d.state().RefusalHeard, QuotedLine) +
                         "\" não era uma recusa deste comando");
            d.state().RefusalHeard.clear();
        }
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

void obdRefused(Call &c)
{
    if (refusalStep(c))
        obdSend(c, std::string(cmd::GeneralSettings), 1);
}

void heardPossibleRefusal(Call &c)
{
    c.d.Remark("Possível recusa, à espera da confirmação do passo " +
               std::to_string(c.form().progress.step) + ": " + c.state().RxLine);
}

const std::array<Rule, 13> ObdRules{{
    {mayBeRefusal, heardPossibleRefusal},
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
    {[](Call &c) { return okGroup(c, "21") && !c.state().SecondAssignAcked; }, endRun},
}};

void otherSend(Call &c, std::string command, int step)
{
    send(c, std::move(command), step, OtherWriteSteps);
}

void otherRefused(Call &c)
{
    if (!refusalStep(c))
        return;
    c.form().progress = {0, OtherWriteSteps};
    c.state().WriteCommand = std::string(cmd::GeneralSettings);
    c.state().WriteSends = 1;
    c.d.SendCommand(std::string(cmd::GeneralSettings));
    // This writer does not act on the group-20 answer: the run starts over only with the
    // next status report, so the poll must ask for one again rather than re-hand this line.
    c.state().WriteStarted = false;
}

const std::array<Rule, 9> OtherRules{{
    {mayBeRefusal, heardPossibleRefusal},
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
    d.form().txtDevice(3).text = stoppedMessage(why);
    d.Note(stoppedMessage(why));
}

void WriteWaitExpired(Dialogue &d)
{
    ModuleState &s = d.state();
    if (!s.ConfigurePending || !s.WriteStarted || s.WriteCommand.empty())
        return;
    try {
        if (!s.RefusalHeard.empty()) {
            // No acknowledgement came after it: it was the unit's refusal.
            const std::string line = std::exchange(s.RefusalHeard, std::string());
            s.RxLine = line;
            s.WriteLastHeard = line; // the unit's own words, should the refusal stop the write
            const ReceivedLine refusal(line);
            Call c{d, refusal.fields, refusal.lineClass};
            if (catalog::isObdModel(d.form().txtDevice(0).text))
                obdRefused(c);
            else
                otherRefused(c);
            return;
        }
        const std::string step = "passo " + std::to_string(d.form().progress.step) + " de " +
                                 std::to_string(d.form().progress.total);
        if (s.WriteSends >= MaxWriteSends) {
            s.WriteUnanswered = true;
            stopWrite(d, "sem confirmação do " + step + " (" +
                             text::elided(s.WriteCommand, QuotedCommand) + ") após " +
                             std::to_string(s.WriteSends) + " envios; " +
                             (s.WriteLastHeard.empty()
                                  ? std::string("a unidade não enviou nada durante a gravação")
                                  : "a unidade enviou por último \"" +
                                        text::elided(s.WriteLastHeard, QuotedLine) + "\""));
            return;
        }
        ++s.WriteSends;
        d.Note("Sem confirmação do " + step + ": enviando de novo (envio " +
               std::to_string(s.WriteSends) + " de " + std::to_string(MaxWriteSends) + ")");
        d.SendCommand(s.WriteCommand);
    } catch (const DialogueError &e) {
        d.ShowWriterFailure(e.description());
    } catch (const std::exception &e) {
        d.ShowWriterFailure(e.what());
    }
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

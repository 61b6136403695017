// The narrow interface through which the dialogue handlers and the configuration writers reach
// the session: the window model, the module state, transmission, pauses, the log.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "model/form.h"
#include "model/modulestate.h"
#include "catalog/catalog.h"

namespace quorvel {

// The window has a box for every report field of the catalogue.
static_assert(ReportFields == catalog::ReportFieldCount);

class Dialogue
{
public:
    virtual ~Dialogue() = default;

    virtual Form &form() = 0;
    virtual ModuleState &state() = 0;

    virtual void SendCommand(std::string text) = 0;
    virtual void WriteLog(const std::string &line) = 0;
    // Blocking pause; the window shows the model as it stands during it.
    virtual void Pause(std::chrono::milliseconds duration) = 0;
    virtual void SetTimerEnabled(bool enabled) = 0;
    virtual void BuildFieldLists() = 0;
    // A run-time failure inside a configuration writer: the status field under the program's
    // own executable name, a message box otherwise.
    virtual void ShowWriterFailure(const std::string &description) = 0;
    virtual const catalog::NumberFormat &numberFormat() const = 0;
    // Whether this command went out on the line since the port was (re)opened: an answer to a
    // command that was never asked is a leftover of an earlier connection.
    virtual bool Asked(std::string_view command) const
    {
        (void)command;
        return true;
    }
    // Something the dialogue did on its own that the technician should see (status bar, traffic
    // view and log).
    virtual void Note(const std::string &text) { (void)text; }
    // Something to keep in the traffic view and the log beside the line it concerns, without
    // taking the status bar from what the technician is reading there.
    virtual void Remark(const std::string &text) { Note(text); }
    // The read-back has put a part of the unit's configuration into the window.
    enum class ReadPart { Map, Slots, Pids };
    virtual void ReadBackApplied(ReadPart part) { (void)part; }
    // What the unit holds, by which its report is decoded: the field of the index-th slot of a
    // size, the PID code of a PID entry. A choice not yet written changes neither; without a
    // read-back the window's choice is all there is.
    virtual std::string HeldField(SlotSize size, int index)
    {
        const Form &f = form();
        return size == SlotSize::Small    ? f.cmbSmall(index).text()
               : size == SlotSize::Medium ? f.cmbMedium(index).text()
                                          : f.cmbLarge(index).text();
    }
    virtual std::string HeldPid(int index) { return form().cmbOBDPid(index).text().substr(0, 2); }
    // The dialogue would otherwise wait for the next poll tick only to go on: the tick runs as
    // soon as the current event ends, and the timer's period starts again from it.
    virtual void PollNow() {}
    // What the unit holds has changed (or may have) in normal operation: it is read back. The
    // session keeps the technician's unwritten choices over that read-back.
    virtual void ReadBackNeeded(const std::string &why)
    {
        (void)why;
        state().ReadBackPending = true;
    }
};

struct ReceivedLine;

// Dialogue handlers: each acts on the line in state().RxLine, given split as `line`.
void HandleIdentify(Dialogue &d, const ReceivedLine &line);
void HandleReadBack(Dialogue &d, const ReceivedLine &line);
void HandleReport(Dialogue &d, const ReceivedLine &line);

} // namespace quorvel

// How a write ended, as the session decided it once: whoever watches the session (the status line,
// the window's ledger, quorvelctl) reads this and never works it out again from the state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

enum class WriteResult
{
    Verified, // every step acknowledged, and the read-back after it shows what was written
    Differs,  // every step acknowledged, but the read-back shows something else
    Refused,  // the unit refused a step the write could not go around
    Stopped,  // stopped on this side: the technician cancelled, or the write could not begin
    Lost,     // the line, the unit or its answers went before the write was verified
};

struct WriteOutcome
{
    WriteResult result = WriteResult::Lost;
    // Steps the unit acknowledged, of the write's steps; all of them when it was written whole.
    int stepsAcked = 0;
    int steps = 0;
    // Every step was acknowledged: what ended it came during the read-back after it.
    bool written = false;
    // What the read-back shows against what was written, in the window's words.
    std::vector<std::string> differences;
    // The unit's own line that ended it (a refusal, the last line of a unit that stopped
    // answering), "" when none.
    std::string unitWords;
    // The unit written to, as identified when the write began.
    std::string model, esn;
    // In the status line's words ("Gravação interrompida: …"), and as one line of a record
    // ("a unidade recusou a gravação (…)").
    std::string message;
    std::string summary;
};

// What the state line says of a write that stopped partway, and a record of it, by its result.
inline std::string stoppedMessage(const std::string &why)
{
    return "Gravação interrompida: " + why;
}
inline std::string stoppedSummary(WriteResult result, const std::string &why)
{
    switch (result) {
    case WriteResult::Refused:
        return "a unidade recusou a gravação (" + why + ")";
    case WriteResult::Lost:
        return "a gravação parou: " + why;
    default:
        return "gravação interrompida: " + why;
    }
}

// Where a write got to, as records name it: "verificação" once written whole, else "escrita 3/11".
inline std::string stepReached(const WriteOutcome &o)
{
    return o.written ? "verificação"
                     : "escrita " + std::to_string(o.stepsAcked) + "/" + std::to_string(o.steps);
}

} // namespace quorvel

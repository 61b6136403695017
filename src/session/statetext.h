// The state sentence under the buttons: what the session is doing, in one line the technician
// reads. A function of the facts alone, so that every case can be seen in a table.
#pragma once

#include <optional>
#include <string>

#include "model/form.h"
#include "model/modulestate.h"
#include "serial/seams.h"

namespace quorvel {

// Another unit answered after a lost line: its ESN and that of the unit before, and whether
// choices not yet written for the unit before wait for the technician's word. Numbered, so that
// whoever shows it asks once for each.
struct OtherUnit
{
    std::string before, now;
    bool choicesHeld = false;
    int serial = 0;
};

struct StateFacts
{
    Activity activity = Activity::Closed;
    bool lineLost = false;
    std::string port;      // the port "Abrir" opened
    std::string valuesAt;  // when the values shown were reported, "" when none
    std::string closedEsn; // of the unit whose read-back a closed window still shows
    std::string model, esn;
    // Since the unit acknowledged a reboot and has not been heard, when it did.
    std::optional<Millis> rebootWaiting;
    int sendsUnanswered = 0;
    bool received = false; // a line since the port was (re)opened
    Millis sinceOpened{0};
    Millis silentFor{0}; // since the last line, or since the port opened when none came
    bool writeStarted = false;
    WriteProgress progress;
    std::optional<OtherUnit> otherUnit;
    std::string outcome; // the last write's end, shown until something else happens
};

std::string stateText(const StateFacts &facts);
// The unit on an open line has left three questions in a row unanswered: the state line says so.
bool unitSilent(const StateFacts &facts);

} // namespace quorvel

// A lost line and what the session keeps across it. The port "Abrir" opened is reopened under its
// name until it comes back; the technician's choices not yet written are kept over the read-back
// of the unit that answers then, and held for the technician's word when that is another unit.
// The retry timer's other job lives here too: asking again for an answer that never came.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "model/form.h"
#include "session/statetext.h"

namespace quorvel {

class Session;

// The technician's choices in the window, as a value: taken from the window and put back into it.
struct KeptChoices
{
    std::string model;
    std::string esn;
    std::array<int, ReportFields + 1> map{};             // box 0 too
    std::vector<std::string> small, medium, large, pids; // selected item texts
    bool writeCut = false;
    bool overReadBack = false; // kept over a read-back the session started on its own

    static KeptChoices of(const Form &form);
    // Selects each kept item again by its text (one no longer listed leaves its box as it is)
    // and sets the map boxes' values, which raises no click.
    void applyTo(Form &form) const;
};

// What the session keeps across a lost line, and the work on it. It holds no session of its own:
// each operation is given the session it acts on, so that a copied session (the fuzzer restores
// its runs from copies) always acts on itself.
class LineRecovery
{
public:
    // The port "Abrir" opened, reopened under this name while the line is lost ("" when none).
    const std::string &wantedPort() const { return m_wantedPort; }
    const std::optional<OtherUnit> &otherUnit() const { return m_otherUnit; }
    bool keeping() const { return m_kept.has_value(); }
    // The technician threw the unwritten choices away: nothing is put back over a read-back.
    void forgetKept() { m_kept.reset(); }

    // "Abrir" opened this port: nothing kept for an earlier line counts any more.
    void opened(const std::string &port);
    // "Fechar" on an open line: nothing is reopened, nothing kept.
    void closed();
    // The line is gone: the port closes, a write in hand ends, unwritten choices are kept, and
    // the port is reopened on the retry timer.
    void lost(Session &s, const std::string &why);
    // "Fechar" on a lost line: the technician gives up on it.
    void giveUp(Session &s);
    // The retry timer ran out: reopens a lost line, or asks again for an answer that never
    // came. False when nothing changed.
    bool retryTick(Session &s);
    // Runs the retry timer while the dialogue waits for one answer with the poll timer off.
    static void updateRetryTimer(Session &s);
    // The states in which the dialogue waits for one answer with the poll timer off: nothing
    // else would ever send again if that answer were lost.
    static bool waitingForAnswer(const Session &s);
    // A line came, or a new connection starts: no answer is being asked for again.
    void answered() { m_askedAgain = 0; }
    // The unit on the line was identified: another unit than the one before the line was lost
    // is told (when nothing was kept for the one before).
    void identified(Session &s);
    // Keeps the window's choices once, if they are unwritten work (or `always`): the choices
    // kept, or none.
    KeptChoices *keep(const Session &s, bool always = false);
    // Puts kept choices back over the read-back of the unit that came back. False when a write
    // asked for must not go on (the choices belong to another unit).
    bool restore(Session &s);
    // The technician's answer about another unit (see Session::takeHeldChoices).
    void takeHeld(Session &s, const std::string &esn);
    void dropHeld(Session &s);

private:
    void askAgain(Session &s);
    static void applyKept(Session &s, const KeptChoices &k);
    void noteOtherUnit(Session &s, const std::string &before, const std::string &now, bool held);
    void forgetOtherUnit();

    std::string m_wantedPort;
    std::string m_lastEsn; // of the unit last identified on this port
    std::optional<KeptChoices> m_kept;
    // Choices kept for a unit that is not the one on the line, until the technician decides.
    std::optional<KeptChoices> m_held;
    std::optional<OtherUnit> m_otherUnit;
    int m_otherUnitSerial = 0;
    int m_askedAgain = 0;
};

} // namespace quorvel

// The session's side of the line: bytes read from the port become whole lines, handed out one at
// a time in order; a command goes out with its CR; a discard before a transmission drops everything
// received and not yet handled, and decides from the bytes it drops whether a line was cut.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "serial/lineassembler.h"
#include "serial/seams.h"

namespace quorvel {

class LineChannel
{
public:
    // lineTimer is the fallback for a line that never ends: it runs while a line is open.
    LineChannel(Port &port, Timer &lineTimer, Clock &clock);

    struct Arrival
    {
        bool bytes = false;  // anything came at all
        int cutLines = 0;    // lines longer than the limit, cut there
    };
    // Reads every byte the port holds and assembles complete lines.
    Arrival receive();
    // The fallback ran out: an unterminated line that has waited long enough becomes a line.
    void lineTimedOut();
    // The next complete line not yet handled, oldest first. `ended` tells whether it came with its
    // line end, or was taken as it stood by the fallback (a line the unit may still be sending).
    bool nextLine(std::string &line, bool &ended);
    bool hasPendingLine() const { return !m_pending.empty(); }
    // The unit is in the middle of a line (one being received, the rest of one cut by a
    // discard, or one the fallback took as it stood and whose end has not come): it answers
    // nothing before that line ends.
    bool lineOpen() const
    {
        return m_assembler.hasPartial() || m_assembler.skipping() || m_takenUnended;
    }
    // When the port last gave bytes (dropped ones included).
    std::chrono::milliseconds lastBytesAt() const { return m_lastBytesAt; }

    // Drops everything received and not yet handled. With resync (before a command), a line cut
    // by the drop has its rest dropped too when it arrives, so that the next line is an answer.
    void discard(bool resync);
    // The text as Latin-1 with its CR. False when the port refused it.
    bool send(std::string_view text);

private:
    Port &m_port;
    Timer &m_lineTimer;
    Clock &m_clock;
    LineAssembler m_assembler;
    struct Pending
    {
        std::string text;
        bool ended = true;
    };
    std::deque<Pending> m_pending;
    bool m_takenUnended = false;
    std::chrono::milliseconds m_lastBytesAt{-1000000};
};

} // namespace quorvel

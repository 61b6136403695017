#include "serial/linechannel.h"

#include "model/text.h"

namespace quorvel {

LineChannel::LineChannel(Port &port, Timer &lineTimer, Clock &clock)
    : m_port(port), m_lineTimer(lineTimer), m_clock(clock)
{
    m_lineTimer.setInterval(LineAssembler::Fallback);
}

LineChannel::Arrival LineChannel::receive()
{
    Arrival arrival;
    const std::string bytes = m_port.readAll();
    if (bytes.empty())
        return arrival;
    arrival.bytes = true;
    m_lastBytesAt = m_clock.monotonic();
    m_assembler.feed(bytes, m_clock.monotonic());
    if (bytes.find_first_of("\r\n") != std::string::npos)
        m_takenUnended = false;
    while (m_assembler.hasLine()) {
        LineAssembler::Line line = m_assembler.take();
        if (line.truncated)
            ++arrival.cutLines;
        m_pending.push_back({std::move(line.text), true});
    }
    // The fallback counts from the last byte: restart it while a line is still open.
    m_lineTimer.setEnabled(false);
    if (m_assembler.hasPartial())
        m_lineTimer.setEnabled(true);
    return arrival;
}

void LineChannel::lineTimedOut()
{
    m_lineTimer.setEnabled(false);
    LineAssembler::Line line;
    if (m_assembler.takeStale(m_clock.monotonic(), line)) {
        m_pending.push_back({std::move(line.text), false});
        m_takenUnended = true;
    } else if (m_assembler.hasPartial())
        m_lineTimer.setEnabled(true);
}

bool LineChannel::nextLine(std::string &line, bool &ended)
{
    if (m_pending.empty())
        return false;
    line = std::move(m_pending.front().text);
    ended = m_pending.front().ended;
    m_pending.pop_front();
    return true;
}

void LineChannel::discard(bool resync)
{
    const std::string dropped = m_port.discardInput();
    if (!dropped.empty())
        m_lastBytesAt = m_clock.monotonic();
    // A line is cut only when what is dropped stops short of a line end. A partial line that the
    // dropped bytes complete was not cut: the next line is the answer to the coming command.
    const bool cut = dropped.empty() ? m_assembler.hasPartial() || m_assembler.skipping()
                                     : dropped.back() != '\r' && dropped.back() != '\n';
    m_assembler.clear();
    if (resync && cut)
        m_assembler.skipToLineEnd();
    m_pending.clear();
    m_lineTimer.setEnabled(false);
}

bool LineChannel::send(std::string_view text)
{
    return m_port.write(text::toLatin1(text) + "\r");
}

} // namespace quorvel

#include "serial/lineassembler.h"

#include <algorithm>

#include "model/text.h"

namespace quorvel {

void LineAssembler::feed(std::string_view bytes, std::chrono::milliseconds now)
{
    if (!bytes.empty())
        m_lastByte = now;
    while (!bytes.empty()) {
        const char c = bytes.front();
        if (c == '\r' || c == '\n') {
            bytes.remove_prefix(1);
            if (c == '\n' && m_lastWasCr) {
                // the LF of a CR LF pair: the line already ended at the CR
                m_lastWasCr = false;
                continue;
            }
            m_lastWasCr = (c == '\r');
            if (m_skipping)
                m_skipping = false;
            else
                endLine();
            continue;
        }
        m_lastWasCr = false;
        // The bytes up to the next line end go in as one run, not one at a time.
        std::size_t end = 1;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        const std::string_view run = bytes.substr(0, end);
        bytes.remove_prefix(end);
        if (m_skipping)
            continue;
        const std::size_t room = MaxLineLength - std::min(m_partial.size(), MaxLineLength);
        if (run.size() == 1 && room > 0) {
            m_partial.push_back(run.front()); // at 9600 baud most reads bring one byte
        } else {
            m_partial.append(run.substr(0, room));
            if (run.size() > room)
                m_partialTruncated = true;
        }
    }
}

void LineAssembler::endLine()
{
    m_lines.push_back({text::fromLatin1(m_partial), m_partialTruncated});
    m_partial.clear();
    m_partialTruncated = false;
}

LineAssembler::Line LineAssembler::take()
{
    Line line = std::move(m_lines.front());
    m_lines.pop_front();
    return line;
}

bool LineAssembler::takeStale(std::chrono::milliseconds now, Line &line)
{
    if (!hasPartial() || now - m_lastByte < Fallback)
        return false;
    line = {text::fromLatin1(m_partial), m_partialTruncated};
    m_partial.clear();
    m_partialTruncated = false;
    m_lastWasCr = false;
    return true;
}

void LineAssembler::clear()
{
    m_skipping = false;
    m_partial.clear();
    m_partialTruncated = false;
    m_lastWasCr = false;
    m_lines.clear();
}

} // namespace quorvel

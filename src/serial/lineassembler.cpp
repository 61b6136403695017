#include "serial/lineassembler.h"

#include "model/text.h"

namespace quorvel {

void LineAssembler::feed(std::string_view bytes, std::chrono::milliseconds now)
{
    if (!bytes.empty())
        m_lastByte = now;
    for (char c : bytes) {
        if (c == '\n' && m_lastWasCr) {
            // the LF of a CR LF pair: the line already ended at the CR
            m_lastWasCr = false;
            continue;
        }
        m_lastWasCr = (c == '\r');
        if (c == '\r' || c == '\n') {
            if (m_skipping)
                m_skipping = false;
            else
                endLine();
            continue;
        }
        if (m_skipping)
            continue;
        if (m_partial.size() < MaxLineLength)
            m_partial.push_back(c);
        else
            m_partialTruncated = true;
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

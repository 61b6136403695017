// Turns the bytes read from the port into lines. CR, LF and CR LF each end a line; a line that
// stays unterminated is taken as it stands once the fallback runs out. Bytes are Latin-1.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace quorvel {

class LineAssembler
{
public:
    static constexpr std::size_t MaxLineLength = 4096;
    static constexpr std::chrono::milliseconds Fallback{300};

    struct Line
    {
        std::string text; // UTF-8
        bool truncated = false;
    };

    // Appends the bytes; complete lines become available through take().
    void feed(std::string_view bytes, std::chrono::milliseconds now);
    bool hasLine() const { return !m_lines.empty(); }
    Line take();
    bool hasPartial() const { return !m_partial.empty() || m_partialTruncated; }
    // The unterminated line, when it has been waiting since its last byte for the fallback time.
    bool takeStale(std::chrono::milliseconds now, Line &line);
    void clear();
    // The bytes up to the next line end are the rest of a line whose start was dropped: they are
    // dropped too.
    void skipToLineEnd() { m_skipping = true; }
    bool skipping() const { return m_skipping; }

private:
    void endLine();

    std::string m_partial; // Latin-1 bytes
    bool m_partialTruncated = false;
    bool m_lastWasCr = false;
    bool m_skipping = false;
    std::chrono::milliseconds m_lastByte{0};
    std::deque<Line> m_lines;
};

} // namespace quorvel

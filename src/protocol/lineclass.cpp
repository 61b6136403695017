#include "protocol/lineclass.h"

#include <array>

namespace quorvel {

namespace {

// The same tests over any source of fields: `field(i)` is field i, or "" past the last one.
template <typename Field> LineClass classify(const Field &field)
{
    if (field(0) == "ERR")
        return {LineKind::Refusal, std::string(field(2))};
    if (field(1) == "STT")
        return {LineKind::StatusReport, {}};
    if (field(2) == "OK")
        return {LineKind::Acknowledgement, std::string(field(3))};
    if (field(0) == "RES" && field(2) == "03" && field(3) == "03")
        return {LineKind::RebootAcknowledgement, {}};
    return {};
}

} // namespace

LineClass classifyLine(std::string_view line)
{
    // The four header fields the tests read, split where they stand in the line.
    std::array<std::string_view, 4> head;
    std::size_t found = 0;
    for (std::size_t start = 0; found < head.size();) {
        const std::size_t end = line.find(';', start);
        head[found++] = line.substr(start, end == std::string_view::npos ? end : end - start);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return classify([&](std::size_t i) { return i < found ? head[i] : std::string_view(); });
}

LineClass classifyLine(const Fields &f)
{
    return classify(
        [&f](std::size_t i) { return f.has(i) ? std::string_view(f[i]) : std::string_view(); });
}

} // namespace quorvel

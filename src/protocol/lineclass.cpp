#include "protocol/lineclass.h"

#include "protocol/lineformat.h"

namespace quorvel {

LineClass classifyLine(std::string_view line)
{
    const Fields f(line);
    auto field = [&f](std::size_t i) { return f.has(i) ? f[i] : std::string(); };
    if (field(0) == "ERR")
        return {LineKind::Refusal, field(2)};
    if (field(1) == "STT")
        return {LineKind::StatusReport, {}};
    if (field(2) == "OK")
        return {LineKind::Acknowledgement, field(3)};
    if (field(0) == "RES" && field(2) == "03" && field(3) == "03")
        return {LineKind::RebootAcknowledgement, {}};
    return {};
}

} // namespace quorvel

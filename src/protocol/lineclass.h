// What a received line is, decided once for every handler and tool: the writers, the read-back,
// the report handler, the host and quorvelctl read the same answer.
#pragma once

#include <string>
#include <string_view>

#include "protocol/lineformat.h"

namespace quorvel {

enum class LineKind {
    Refusal,               // "ERR" in field 0: the unit's refusal, "ERR;<esn>;<ggpp>" (or a bare "ERR")
    StatusReport,          // field 1 "STT": a status report, also the answer to a status poll
    Acknowledgement,       // field 2 "OK": a write accepted, field 3 its group
    RebootAcknowledgement, // "RES;<esn>;03;03"
    Other,
};

struct LineClass
{
    LineKind kind = LineKind::Other;
    // A refusal's field 2, the refused group and parameter ("1145"); an acknowledgement's group
    // ("10", "11" …); empty otherwise or when the line stops short of it.
    std::string code;
};

// Each kind's test in the order above; the first that holds decides. A line is taken by its
// header fields only: a firmware text such as "1.03-ERRATA" inside a report, or a modem's
// "+CME ERROR: 30", is no refusal. Only those fields are looked at, so the rest of a long report
// costs nothing here.
LineClass classifyLine(std::string_view line);
LineClass classifyLine(const Fields &fields);

// A received line split into its fields once, with its kind: the session makes one for each line
// and hands it to every check and handler, which would otherwise each split the line again (a
// full status report has over fifty fields).
struct ReceivedLine
{
    explicit ReceivedLine(std::string_view text) : fields(text), lineClass(classifyLine(fields)) {}

    Fields fields;
    LineClass lineClass;
};

} // namespace quorvel

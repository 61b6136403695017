// The shape of a status report: the maps its values are read against, and whether its fields fit
// them. A report with a field missing, a line end inside or a damaged map would spread its values
// over the wrong fields; it is used for nothing. Fields after those the maps announce (a check
// value, a trailing ";") are left alone: the announced ones are read by position.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/lineformat.h"

namespace quorvel {

struct ReportShape
{
    bool readable = false;
    std::string why;        // in words, when not readable
    std::string reportBits; // 24 "0"/"1", bit 0 first: the report map the values follow
    std::string assignBits; // 32 "0"/"1", bit 0 first; empty when not known
    bool ownReportMap = false; // the report carries its report map (bit 0, field 3)
    bool ownAssignMap = false; // the report carries its assign map (report field 24)
    std::size_t extraFields = 0; // fields after those the maps announce, ignored
};

// Whether text is exactly `length` hexadecimal digits.
bool isHexOfLength(std::string_view text, std::size_t length);
// Whether a report's first value is its report map: six hex digits with bit 0 (itself) set.
bool isReportMap(std::string_view text);

// Reads a status report against the maps it carries (the report map as its first value when bit
// 0 is set, the assign map as report field 24) and, for a map it does not carry, against the
// structure read back (`heldReportBits`, `heldAssignBits`, bit 0 first; empty when not read). The
// report is readable when each map it carries is valid hex of its length and it has at least the
// fields the maps call for (assign position 32 never carries a value); those after them are
// counted in extraFields. With no assign map known, only the report fields are counted, and
// nothing is taken for extra.
ReportShape readReportShape(const Fields &fields, std::string_view heldReportBits,
                            std::string_view heldAssignBits);

} // namespace quorvel

// The values a configuration write sends, computed from the window model: the report map, the
// assign map, the assign parameter lists and the OBD PID entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/form.h"

namespace quorvel::config {

// Sum of the tags of the ticked report-map boxes 1..24 (value 1; grey does not count).
std::uint32_t reportMapValue(const Form &form);

// One bit per assign slot whose text is not empty, where AssignMapLayout puts it: small 1..10 at
// bits 0..9, medium 1..8 at 15..22, large 1..8 at 23..30.
std::uint32_t assignMapValue(const Form &form);

// The assign lists number their entries by slot: small slot i is parameter i - 1, medium slot i
// is 39 + i, large slot i is 59 + i; parameters 10 to 14 stand for no slot (written "00"). The
// writes use them, and so does reading a refusal back to the slot it names.
int assignParameter(SlotSize size, int slot);
struct AssignSlot
{
    SlotSize size;
    int slot;
};
std::optional<AssignSlot> slotOfAssignParameter(int parameter);

// The two hex digits written for one slot: "00" for an empty text or a negative code, else the
// selected item's field code, of which only the last two digits are kept.
std::string assignEntryValue(const ComboBox &slot);

// ";00#VV" … ";09#VV", ";10#00" … ";14#00", ";40#VV" … ";44#VV": small slots 1..10 and medium
// slots 1..5. Empties the value box beside each slot it reads.
std::string assignListFirstHalf(Form &form);

// ";45#VV" … ";47#VV", ";60#VV" … ";67#VV": medium slots 6..8 and large slots 1..8. Empties the
// value box beside each slot it reads.
std::string assignListSecondHalf(Form &form);

// ";00#PP" … ";09#PP" for PID slots 1..10, PP the first two characters of the slot's text. A
// slot showing "N/A" is set to no selection first, so it is written empty.
std::string pidEntries(Form &form);

} // namespace quorvel::config

#include "config/mapvalues.h"

#include <cmath>

#include "protocol/lineformat.h"
#include "model/text.h"

namespace quorvel::config {

namespace {

std::string entry(int parameter, const std::string &value)
{
    return ";" + text::twoDigits(parameter) + "#" + value;
}

// A tag is text; anything that does not read as a whole number in the map's range weighs nothing
// rather than wrapping around into other bits.
std::uint32_t tagWeight(const std::string &tag)
{
    const double v = text::val(tag);
    if (!(v >= 0.0 && v <= 4294967295.0))
        return 0;
    return static_cast<std::uint32_t>(std::trunc(v));
}

void appendSlot(std::string &list, int parameter, const ComboBox &slot, TextBox &valueBox)
{
    // The box shows the slot's value from the last report, which the write makes stale.
    valueBox.text.clear();
    list += entry(parameter, assignEntryValue(slot));
}

} // namespace

namespace {

// The parameter of slot 1 of each size, in SlotSize order.
constexpr int FirstParameter[] = {0, 40, 60};
// After the small slots, entries that stand for no slot, written "00" in the first half.
constexpr int LastUnslottedParameter = 14;

} // namespace

int assignParameter(SlotSize size, int slot)
{
    return FirstParameter[static_cast<std::size_t>(size)] + slot - 1;
}

std::optional<AssignSlot> slotOfAssignParameter(int parameter)
{
    for (const AssignRun &run : AssignMapLayout) {
        const int slot = parameter - assignParameter(run.size, 1) + 1;
        if (slot >= 1 && slot <= run.count)
            return AssignSlot{run.size, slot};
    }
    return std::nullopt;
}

std::uint32_t reportMapValue(const Form &form)
{
    std::uint32_t sum = 0;
    for (int i = 1; i <= ReportFields; ++i) {
        const CheckBox &box = form.chkSTTP(i);
        if (box.value == 1)
            sum += tagWeight(box.tag);
    }
    return sum;
}

std::uint32_t assignMapValue(const Form &form)
{
    std::uint32_t map = 0;
    const auto mark = [&map](SlotSize size, int slot) {
        map |= std::uint32_t{1} << (assignRun(size).first + slot - 2); // position 1 is bit 0
    };
    for (int i = 1; i <= SmallSlots; ++i)
        if (!form.cmbSmall(i).text().empty())
            mark(SlotSize::Small, i);
    for (int i = 1; i <= MediumSlots; ++i)
        if (!form.cmbMedium(i).text().empty())
            mark(SlotSize::Medium, i);
    for (int i = 1; i <= LargeSlots; ++i)
        if (!form.cmbLarge(i).text().empty())
            mark(SlotSize::Large, i);
    return map;
}

std::string assignEntryValue(const ComboBox &slot)
{
    if (slot.text().empty())
        return "00";
    const std::int32_t code = slot.itemData(slot.listIndex);
    // No field has a negative code; writing its two's complement would name some other field.
    if (code < 0)
        return "00";
    return hexPadded(static_cast<unsigned long>(code), 2);
}

std::string assignListFirstHalf(Form &form)
{
    std::string list;
    for (int i = 1; i <= SmallSlots; ++i)
        appendSlot(list, assignParameter(SlotSize::Small, i), form.cmbSmall(i), form.txtSmall(i));
    for (int p = assignParameter(SlotSize::Small, SmallSlots) + 1; p <= LastUnslottedParameter; ++p)
        list += entry(p, "00");
    for (int i = 1; i <= 5; ++i)
        appendSlot(list, assignParameter(SlotSize::Medium, i), form.cmbMedium(i),
                   form.txtMedium(i));
    return list;
}

std::string assignListSecondHalf(Form &form)
{
    std::string list;
    for (int i = 6; i <= MediumSlots; ++i)
        appendSlot(list, assignParameter(SlotSize::Medium, i), form.cmbMedium(i),
                   form.txtMedium(i));
    for (int i = 1; i <= LargeSlots; ++i)
        appendSlot(list, assignParameter(SlotSize::Large, i), form.cmbLarge(i), form.txtLarge(i));
    return list;
}

std::string pidEntries(Form &form)
{
    std::string list;
    for (int i = 1; i <= PidSlots; ++i) {
        ComboBox &slot = form.cmbOBDPid(i);
        if (slot.text() == "N/A")
            slot.setListIndex(-1);
        list += entry(i - 1, text::left(slot.text(), 2));
    }
    return list;
}

} // namespace quorvel::config

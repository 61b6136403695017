/*
 * Turns the window's controls into a Choices snapshot and checks it in several ways: against what
 * the unit was read to hold, for repeats the unit would refuse, for slots that read an empty PID
 * entry, and against the read-back after a write. choicesOf is the common entry point for the
 * checks that work on Choices. differsFromRead reads the controls directly instead, because it
 * runs often. refusalText and refusedSlot take a four-digit "ggpp" refusal code, split it into
 * group and parameter, and map an assign parameter back to its slot through slotOfAssignParameter.
 * No state is kept between calls; every function reads the form or the Choices it is given.
 */
#include "config/configcheck.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "catalog/catalog.h"
#include "config/mapvalues.h"
#include "model/text.h"

namespace quorvel::config {

namespace {

// Indexed 0..2 in SlotSize order (small, medium, large), which matches the order of the sizes
// arrays built below.
const char *const SizeNames[3] = {"Pequeno", "Médio", "Grande"};

// The view points into the box's own text, so it is only valid while that text stays unchanged.
// "0D-Velocidade do veículo" gives "0D"; a one-character text gives an empty view.
std::string_view pidCodeView(const ComboBox &box)
{
    const std::string &text = box.text();
    // "N/A" (no vehicle) and "" are no PID.
    if (text.size() < 2 || text == "N/A")
        return {};
    return std::string_view(text).substr(0, 2);
}

// An owning copy, for callers that store the code beyond the life of the box's text.
std::string pidCode(const ComboBox &box)
{
    return std::string(pidCodeView(box));
}

// Whether a slot array's boxes show the texts read, in order.
template <typename Boxes> bool showsRead(const Boxes &boxes, const std::vector<std::string> &read)
{
    // A read list whose length differs from the array's bounds counts as not shown. Otherwise box
    // i is compared with read[i - LBound]; with bounds 1..10, box 1 is compared with read[0].
    if (read.size() != static_cast<std::size_t>(Boxes::UBound - Boxes::LBound + 1))
        return false;
    for (int i = Boxes::LBound; i <= Boxes::UBound; ++i)
        if (boxes(i).text() != read[static_cast<std::size_t>(i - Boxes::LBound)])
            return false;
    return true;
}

// Drops empty slots and keeps the order of the rest, so later choices move up: {"A", "", "B"}
// becomes {"A", "B"}.
std::vector<std::string> enabled(const std::vector<std::string> &slots)
{
    std::vector<std::string> out;
    for (const auto &s : slots)
        if (!s.empty())
            out.push_back(s);
    return out;
}

// An empty string is not digits. The unsigned char keeps isdigit defined for bytes above 127.
bool digits(const std::string &s)
{
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

} // namespace

// Only a value of 1 counts as ticked, so a grey box is 0. PID slots hold only their two-character
// code, and "" for "N/A" or a too-short text.
Choices choicesOf(const Form &form)
{
    Choices c;
    for (int i = 1; i <= ReportFields; ++i)
        c.map[static_cast<std::size_t>(i - 1)] = form.chkSTTP(i).value == 1 ? 1 : 0;
    for (int i = 1; i <= SmallSlots; ++i)
        c.small.push_back(form.cmbSmall(i).text());
    for (int i = 1; i <= MediumSlots; ++i)
        c.medium.push_back(form.cmbMedium(i).text());
    for (int i = 1; i <= LargeSlots; ++i)
        c.large.push_back(form.cmbLarge(i).text());
    for (int i = 1; i <= PidSlots; ++i)
        c.pids.push_back(pidCode(form.cmbOBDPid(i)));
    return c;
}

bool differsFromRead(const Form &form, const ReadConfiguration &read)
{
    // What choicesOf(form) == read would say, box by box: this runs after every event that shows,
    // and copying out every slot's text each time was a tenth of a status report's handling.
    if (read.map)
        for (int i = 1; i <= ReportFields; ++i)
            if ((*read.map)[static_cast<std::size_t>(i - 1)] !=
                (form.chkSTTP(i).value == 1 ? 1 : 0))
                return true;
    // Each size must match in length and in order; a single different box is enough to report a
    // difference.
    if (read.assign) {
        const auto &[small, medium, large] = *read.assign;
        if (!showsRead(form.cmbSmall, small) || !showsRead(form.cmbMedium, medium) ||
            !showsRead(form.cmbLarge, large))
            return true;
    }
    if (read.pids) {
        // A PID list read with another length than PidSlots counts as different before any box is
        // compared.
        if (read.pids->size() != static_cast<std::size_t>(PidSlots))
            return true;
        for (int i = 1; i <= PidSlots; ++i)
            if (pidCodeView(form.cmbOBDPid(i)) != (*read.pids)[static_cast<std::size_t>(i - 1)])
                return true;
    }
    return false;
}

// The read-back wins only when the assign part was read and index falls within that size's list.
// Otherwise, including any out-of-range index, the window's box for that size is used.
std::string heldField(const Form &form, const ReadConfiguration &read, SlotSize size, int index)
{
    const auto part = static_cast<std::size_t>(size);
    if (read.assign && index >= 1 &&
        static_cast<std::size_t>(index) <= (*read.assign)[part].size())
        return (*read.assign)[part][static_cast<std::size_t>(index - 1)];
    switch (size) {
    case SlotSize::Small:
        return form.cmbSmall(index).text();
    case SlotSize::Medium:
        return form.cmbMedium(index).text();
    case SlotSize::Large:
        break;
    }
    return form.cmbLarge(index).text();
}

// Same rule as heldField: the read PID code when it was read and the index is in range, else the
// window's code.
std::string heldPid(const Form &form, const ReadConfiguration &read, int index)
{
    if (read.pids && index >= 1 && static_cast<std::size_t>(index) <= read.pids->size())
        return (*read.pids)[static_cast<std::size_t>(index - 1)];
    return pidCode(form.cmbOBDPid(index));
}

// Returns the first earlier match, so in {"A", "B", "A"} at 2 the result is 0. Empty entries and
// "VAZIO" never count as repeats.
std::optional<std::size_t> repeatedFrom(std::span<const std::string> entries, std::size_t at)
{
    const std::string &entry = entries[at];
    if (entry.empty() || entry == "VAZIO")
        return std::nullopt;
    for (std::size_t j = 0; j < at; ++j)
        if (entries[j] == entry)
            return j;
    return std::nullopt;
}

// Each later repeat gives one message naming its first occurrence, both 1-based. Three "A" in the
// small slots give messages for slots 2 and 3, both pointing at slot 1. PIDs are checked only on
// the OBD model.
std::vector<std::string> duplicates(const Form &form, bool obdModel)
{
    std::vector<std::string> out;
    const Choices c = choicesOf(form);
    const std::vector<std::string> *sizes[3] = {&c.small, &c.medium, &c.large};
    for (int s = 0; s < 3; ++s) {
        const auto &slots = *sizes[s];
        for (std::size_t i = 0; i < slots.size(); ++i)
            if (const auto j = repeatedFrom(slots, i))
                out.push_back(std::string(SizeNames[s]) + " " + std::to_string(i + 1) + ": " +
                              slots[i] + " já está em " + SizeNames[s] + " " +
                              std::to_string(*j + 1));
    }
    if (obdModel) {
        for (std::size_t i = 0; i < c.pids.size(); ++i)
            if (const auto j = repeatedFrom(c.pids, i))
                out.push_back("PID #" + text::twoDigits(static_cast<int>(i + 1)) + ": " +
                              c.pids[i] + " repetido (já em PID #" +
                              text::twoDigits(static_cast<int>(*j + 1)) + ")");
    }
    return out;
}

std::vector<std::string> emptyPidSlots(const Choices &c, bool obdModel)
{
    std::vector<std::string> out;
    if (!obdModel)
        return out;
    const std::vector<std::string> *sizes[3] = {&c.small, &c.medium, &c.large};
    for (int s = 0; s < 3; ++s) {
        const auto &slots = *sizes[s];
        for (std::size_t i = 0; i < slots.size(); ++i) {
            // Entry numbers below 1 or beyond the PID list are skipped, and so is any entry whose
            // PID is filled; only a reference to an empty entry is reported.
            const int entry = catalog::pidEntryOf(slots[i]);
            if (entry < 1 || static_cast<std::size_t>(entry) > c.pids.size() ||
                !c.pids[static_cast<std::size_t>(entry - 1)].empty())
                continue;
            const std::string pid = "PID #" + text::twoDigits(entry);
            out.push_back(std::string(SizeNames[s]) + " " + std::to_string(i + 1) + ": " +
                          slots[i] + " lê o " + pid + ", que está vazio; escolha um PID em " +
                          pid);
        }
    }
    return out;
}

// The map is compared box by box. Slots are compared as their non-empty lists, with the shorter
// side padded with "(nada)": written {"A", "", "B"} against read {"A", "B"} shows no difference.
std::vector<std::string> differences(const Choices &written, const Choices &read, bool obdModel)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < written.map.size(); ++i)
        if (written.map[i] != read.map[i])
            out.push_back("Mapa de relatório, campo " + std::to_string(i + 1) + ": gravado " +
                          (written.map[i] ? "marcado" : "desmarcado") + ", lido " +
                          (read.map[i] ? "marcado" : "desmarcado"));
    const std::vector<std::string> *w[3] = {&written.small, &written.medium, &written.large};
    const std::vector<std::string> *r[3] = {&read.small, &read.medium, &read.large};
    for (int s = 0; s < 3; ++s) {
        const auto a = enabled(*w[s]);
        const auto b = enabled(*r[s]);
        for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
            const std::string x = i < a.size() ? a[i] : "(nada)";
            const std::string y = i < b.size() ? b[i] : "(nada)";
            if (x != y)
                out.push_back(std::string(SizeNames[s]) + " " + std::to_string(i + 1) +
                              ": gravado " + x + ", lido " + y);
        }
    }
    // PIDs are compared only up to the shorter of the two lists.
    if (obdModel)
        for (std::size_t i = 0; i < written.pids.size() && i < read.pids.size(); ++i)
            if (written.pids[i] != read.pids[i])
                out.push_back("PID #" + text::twoDigits(static_cast<int>(i + 1)) + ": gravado " +
                              (written.pids[i].empty() ? "(nada)" : written.pids[i]) + ", lido " +
                              (read.pids[i].empty() ? "(nada)" : read.pids[i]));
    return out;
}

// Only four-digit codes of group 11 or 12 are mapped to a slot. "1245" gives parameter 45, which
// is medium slot 6.
ComboBox *refusedSlot(Form &form, const std::string &code)
{
    if (code.size() != 4 || !digits(code))
        return nullptr;
    const std::string group = code.substr(0, 2);
    if (group != "11" && group != "12")
        return nullptr;
    const std::optional<AssignSlot> at = slotOfAssignParameter(std::stoi(code.substr(2)));
    if (!at)
        return nullptr;
    switch (at->size) {
    case SlotSize::Small:
        return &form.cmbSmall(at->slot);
    case SlotSize::Medium:
        return &form.cmbMedium(at->slot);
    case SlotSize::Large:
        return &form.cmbLarge(at->slot);
    }
    return nullptr;
}

std::string refusalText(const Form &form, const std::string &code)
{
    // Codes that are not four digits are quoted, cut to 16 characters.
    if (code.size() != 4 || !digits(code))
        return "Recusa sem parâmetro legível (" + text::elided(code, 16) + ")";
    const std::string group = code.substr(0, 2);
    const int n = std::stoi(code.substr(2));
    // In group 10, parameters 80 and 82 mean the report map and 81 and 83 the assign map; any
    // other parameter is named by its code.
    if (group == "10")
        return n == 80 || n == 82 ? "Mapa de relatório recusado"
                                  : n == 81 || n == 83 ? "Mapa de atribuição recusado"
                                                       : "Parâmetro " + code + " recusado";
    if (group == "11" || group == "12") {
        const std::optional<AssignSlot> at = slotOfAssignParameter(n);
        if (!at)
            return "Parâmetro de atribuição " + code + " recusado";
        return std::string(SizeNames[static_cast<std::size_t>(at->size)]) + " " +
               std::to_string(at->slot) + ": campo já usado";
    }
    if (group == "21") {
        // Only a PID the window holds twice is a repetition: the same entry refused while the
        // table is cleared, or holding a PID once, is refused for some other reason.
        if (n <= 9) {
            const std::string pid = pidCode(form.cmbOBDPid(n + 1));
            int times = 0;
            for (int i = 1; i <= PidSlots && !pid.empty(); ++i)
                times += pidCodeView(form.cmbOBDPid(i)) == pid ? 1 : 0;
            if (times > 1)
                return "PID #" + text::twoDigits(n + 1) + ": " + pid + " repetido";
        }
        return "Entrada de PID " + text::twoDigits(n) + " recusada";
    }
    // Group 20 is the general configuration; the full code is kept in the text because no control
    // stands for it.
    if (group == "20")
        return "Configuração geral recusada (parâmetro " + code + ")";
    return "Parâmetro " + code + " recusado";
}

} // namespace quorvel::config

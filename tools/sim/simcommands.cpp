// The simulated unit's side of the dialogue: the commands it answers, the writes it takes or
// refuses, and what it stores.
#include "simtracker.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "simtext.h"

namespace quorvel::sim {

using namespace detail;

// Returns the lines the unit sends back, and an empty list means no answer. While the unit is
// silent after a restart, or when the line lacks the "AT^" prefix, nothing is answered. "$PST"
// service commands skip the field checks below.
std::vector<std::string> SimTracker::handleCommand(std::string_view line, double nowSeconds)
{
    if (isSilent(nowSeconds) || !line.starts_with("AT^"))
        return {};
    const std::string_view rest = line.substr(3);
    if (rest.starts_with("$PST"))
        return handleService(rest.substr(4));

    const std::vector<std::string_view> fields = split(rest, ';');
    // Type word, ESN (empty or digits; any unit answers) and a two-digit group.
    if (fields.size() < 3 || !isAllDigits(fields[1]) || !isDigits(fields[2], 2))
        return {};
    if (fields[0] == "CMD")
        return handleCmd(fields, nowSeconds);
    if (fields[0] == "REQ")
        return handleReq(fields);
    if (fields[0] == "PRG") {
        // The header is "PRG;<esn>;<group>": three fields and two separators. For
        // "PRG;;10;80#FFFFFF" that is 3+0+2+2 = 7, so the entries start at 8, giving "80#FFFFFF".
        // The raw text is passed on, not the split fields. When nothing follows the header and its
        // separator, the empty view makes handlePrg refuse the write.
        const std::size_t headerLength = fields[0].size() + fields[1].size() + fields[2].size() + 2;
        const std::string_view entries =
            rest.size() > headerLength + 1 ? rest.substr(headerLength + 1) : std::string_view();
        return handlePrg(fields[2], entries);
    }
    return {};
}

// Only the exact names below get an answer; any other name is ignored. A "Ver;" with any other
// access code is refused with "Negado" instead of returning the version.
std::vector<std::string> SimTracker::handleService(std::string_view name) const
{
    if (name == "Rdy")
        return {"$PST;Rdy"};
    if (name == "Ver;2739")
        return {"$PST;Ver;" + m_model + "_" + m_version};
    if (name.starts_with("Ver;"))
        return {"$PST;Negado"}; // wrong service access code
    if (name == "GetCsv")
        return {"$PST;CSV;" + m_model + "," + m_version + "," + m_esn + ",GPS OK,GSM OK," +
                (m_vehicle.connected ? "OBD OK" : "OBD --")};
    return {};
}

// The codes after the group are joined back with ';' and paired with the group into one lookup
// key. For example, "AT^CMD;;03;04;01" gives the key "03;04;01".
std::vector<std::string> SimTracker::handleCmd(const std::vector<std::string_view> &fields,
                                               double nowSeconds)
{
    std::string codes;
    for (std::size_t i = 3; i < fields.size(); ++i)
        codes += std::string(i > 3 ? ";" : "") + std::string(fields[i]);
    const std::string group(fields[2]);
    const std::string key = group + ";" + codes;
    const std::string head = "RES;" + m_esn + ";";

    if (key == "03;01")
        return {statusReport(nowSeconds)};
    if (key == "03;03") {
        // The answer below is still returned, because this call already passed the silence check.
        // The unit falls silent only for the commands that follow, until the restart time has
        // passed.
        m_silentUntil = nowSeconds + std::chrono::duration<double>(m_restartTime).count();
        return {head + "03;03"};
    }
    if (key == "03;04;01")
        return {head + "03;04;01;" + m_version};
    // Each size has its own range of bits in the assign map. Bit `bit` of a size maps to
    // m_assign11[firstParam + (bit - firstBit)]. For example, MediumBit + 2 reads
    // m_assign11[MediumFirst + 2]. The large range stops at bit 30.
    if (key == "05;07") {
        // The codes of the enabled slots of each size, in slot order.
        std::string lists[3];
        const int firstBit[3] = {0, MediumBit, LargeBit};
        const int lastBit[3] = {SmallLast, LargeBit - 1, 30};
        const int firstParam[3] = {SmallFirst, MediumFirst, LargeFirst};
        for (int s = 0; s < 3; ++s)
            for (int bit = firstBit[s]; bit <= lastBit[s]; ++bit)
                if (m_assignMap >> bit & 1u) {
                    if (!lists[s].empty())
                        lists[s] += ',';
                    lists[s] += std::to_string(m_assign11[firstParam[s] + bit - firstBit[s]]);
                }
        return {head + "05;07;" + hex(m_assignMap, 8) + ";" + lists[0] + ";" + lists[1] + ";" +
                lists[2]};
    }
    if (key == "06;02") {
        if (!m_vehicle.connected)
            return {head + "06;02;N/A"};
        // "00" always leads the list. Zero entries in m_supportedPids are skipped, and every other
        // PID is written as two hex digits.
        std::string list = "00";
        for (int pid : m_supportedPids)
            if (pid != 0)
                list += "," + hex(static_cast<std::uint32_t>(pid), 2);
        return {head + "06;02;" + list};
    }
    if (key == "06;13") {
        std::string list;
        // All ten entries are joined with commas, so an empty entry still keeps its place as an
        // empty field.
        for (int i = 0; i < 10; ++i)
            list += (i ? "," : "") + m_pidEntries[i];
        return {head + "06;13;" + list};
    }
    // An unknown key is refused with the group followed by the first code when that code has two
    // digits, otherwise "00". For example, "AT^CMD;;07;99" gives "ERR;<esn>;0799".
    const std::string_view first = fields.size() > 3 ? fields[3] : std::string_view();
    return {"ERR;" + m_esn + ";" + group + (isDigits(first, 2) ? std::string(first) : "00")};
}

// A request must have exactly one field after the group, holding two-digit parameter numbers
// separated by commas; otherwise error 00. For a group outside the known list, the error names the
// first parameter.
std::vector<std::string> SimTracker::handleReq(const std::vector<std::string_view> &fields) const
{
    const std::string group(fields[2]);
    const int groupNumber = std::stoi(group);
    if (fields.size() != 4)
        return {error(group, 0)};
    const std::vector<std::string_view> params = split(fields[3], ',');
    for (std::string_view param : params)
        if (!isDigits(param, 2))
            return {error(group, 0)};
    const int known[] = {10, 11, 12, 20, 21, 53};
    if (std::find(std::begin(known), std::end(known), groupNumber) == std::end(known))
        return {error(group, std::stoi(std::string(params.front())))};
    // The answer is "RRE;<esn>;<group>;PP#value;...", following the request's order. A parameter
    // with nothing stored gets an empty value.
    std::string answer = "RRE;" + m_esn + ";" + group;
    for (std::string_view param : params)
        answer += ";" + std::string(param) + "#" +
                  storedValue(groupNumber, std::stoi(std::string(param)));
    return {answer};
}

// Every unknown group or parameter gives an empty string. Groups 11 and 12 go through assignParam
// with the group, and groups 21 and 53 are delegated.
std::string SimTracker::storedValue(int group, int param) const
{
    switch (group) {
    case 10:
        switch (param) {
        case 80:
            return hex(m_reportMap, 6);
        case 82:
            return hex(m_reportMapCopy, 6);
        case 81:
            return hex(m_assignMap, 8);
        case 83:
            return hex(m_assignMapCopy, 8);
        }
        return {};
    case 11:
    case 12:
        return isAssignParam(param) ? hex(static_cast<std::uint32_t>(assignParam(param, group)), 2)
                                    : std::string();
    case 20: {
        const auto it = m_settings.find(param);
        return it == m_settings.end() ? std::string() : it->second;
    }
    case 21:
        return pidEntry(param);
    case 53:
        return parameter53(param);
    }
    return {};
}

std::string SimTracker::error(std::string_view group, int param) const
{
    // The parameter is appended to the group without a separator. For example, group "10" with
    // param 80 gives "ERR;<esn>;1080".
    return "ERR;" + m_esn + ";" + std::string(group) + twoDigits(param);
}

// The write is all or nothing: one malformed or refused entry refuses the whole write, and nothing
// is stored. A malformed entry is named by its two-digit number, or 00 if it has none.
std::vector<std::string> SimTracker::handlePrg(std::string_view group, std::string_view entriesText)
{
    if (entriesText.empty())
        return {error(group, 0)};
    std::vector<Entry> entries;
    for (std::string_view text : split(entriesText, ';')) {
        const bool numbered = text.size() >= 2 && isDigits(text.substr(0, 2), 2);
        if (!numbered || text.size() < 3 || text[2] != '#')
            return {error(group, numbered ? std::stoi(std::string(text.substr(0, 2))) : 0)};
        entries.push_back({std::stoi(std::string(text.substr(0, 2))), std::string(text.substr(3))});
    }
    const int groupNumber = std::stoi(std::string(group));
    // The entries are parsed before this check, so a malformed write to the unanswered group still
    // gets an error. A well-formed one is dropped without an answer and without being stored.
    if (groupNumber == m_dialect.unansweredGroup)
        return {};
    const int refused = checkWrite(groupNumber, entries);
    // With refusalByGroup11, refusing an assign parameter of group 12 is reported under group 11.
    if (refused >= 0)
        return {error(groupNumber == 12 && m_dialect.refusalByGroup11 && isAssignParam(refused)
                          ? std::string_view("11")
                          : group,
                      refused)};
    store(groupNumber, entries);
    return {acknowledgement(group, entries)};
}

std::string SimTracker::acknowledgement(std::string_view group,
                                        const std::vector<Entry> &entries) const
{
    // Only the groups whose values are all hex are lowered: a setting of group 20 is text.
    const bool lower = m_dialect.lowerCaseEcho && group != "20";
    // A positive echoedEntries caps how many entries are echoed, in write order. Zero or a
    // negative value echoes them all.
    const std::size_t echoed =
        m_dialect.echoedEntries > 0
            ? std::min(entries.size(), static_cast<std::size_t>(m_dialect.echoedEntries))
            : entries.size();
    std::string answer = "PRG;" + m_esn + ";OK;" + std::string(group);
    for (std::size_t i = 0; i < echoed; ++i)
        answer += ";" + twoDigits(entries[i].param) + "#" +
                  (lower ? lowerCase(entries[i].value) : entries[i].value);
    if (m_dialect.trailingSeparator)
        answer += ';';
    return answer;
}

// Returns the number of the first refused entry in write order, or -1 when all pass. A forced
// refusal matches the four-digit code group+param; for example, group 11, param 5 gives "1105". It
// is checked before the value itself. A group not handled below refuses its first entry. Only
// groups 11 and 21 are checked for duplicates.
int SimTracker::checkWrite(int group, const std::vector<Entry> &entries) const
{
    for (const Entry &e : entries) {
        const std::string code = twoDigits(group) + twoDigits(e.param);
        if (std::find(m_forcedRefusals.begin(), m_forcedRefusals.end(), code) !=
            m_forcedRefusals.end())
            return e.param;
        bool valid = false;
        switch (group) {
        case 10:
            valid = ((e.param == 80 || e.param == 82) && parseHex(e.value, 6)) ||
                    ((e.param == 81 || e.param == 83) && parseHex(e.value, 8));
            break;
        case 11:
        case 12:
            valid = isAssignParam(e.param) && parseHex(e.value, 2);
            break;
        case 20:
            valid = true;
            break;
        case 21:
            // An empty value is accepted, and store() writes it, so the entry is cleared.
            valid = e.param < PidEntryCount && (e.value.empty() || parseHex(e.value, 2));
            break;
        default:
            break; // a group this unit does not have
        }
        if (!valid)
            return e.param;
    }
    if (group == 11)
        return findDuplicateAssign(entries);
    if (group == 21)
        return findDuplicatePid(entries);
    return -1;
}

// The unit refuses a field code in two slots of one size. The slots this write does not touch keep
// their stored codes and take part too, so a duplicate across the two halves of the assign list is
// caught as well. The entry named is always one of this write: the later one of a pair within it,
// or the one that collides with a stored slot.
int SimTracker::findDuplicateAssign(const std::vector<Entry> &entries) const
{
    auto written = [&](int param) {
        return std::any_of(entries.begin(), entries.end(),
                           [param](const Entry &e) { return e.param == param; });
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto size = sizeOfParam(entries[i].param);
        // The dereference relies on checkWrite having already validated every value as two hex
        // digits. A code of 0 is never counted as a duplicate, and neither is a parameter outside
        // the sizes.
        const int code = static_cast<int>(*parseHex(entries[i].value, 2));
        if (!size || code == 0)
            continue;
        // Only earlier entries of the same size with a different parameter count. Writing one slot
        // twice with the same code is not a duplicate.
        for (std::size_t j = 0; j < i; ++j)
            if (sizeOfParam(entries[j].param) == size && entries[j].param != entries[i].param &&
                static_cast<int>(*parseHex(entries[j].value, 2)) == code)
                return entries[i].param;
        // Stored slots that this write leaves untouched are compared against m_assign11.
        for (int param = 0; param <= LargeLast; ++param)
            if (sizeOfParam(param) == size && !written(param) && m_assign11[param] == code)
                return entries[i].param;
    }
    return -1;
}

// Same rule for the PID table: one PID in two entries is refused.
int SimTracker::findDuplicatePid(const std::vector<Entry> &entries) const
{
    auto written = [&](int param) {
        return std::any_of(entries.begin(), entries.end(),
                           [param](const Entry &e) { return e.param == param; });
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].value.empty())
            continue;
        // The comparison ignores case. Stored entries are already upper case because store()
        // upper-cases them.
        const std::string pid = upper(entries[i].value);
        for (std::size_t j = 0; j < i; ++j)
            if (entries[j].param != entries[i].param && upper(entries[j].value) == pid)
                return entries[i].param;
        for (int entry = 0; entry < PidEntryCount; ++entry)
            if (!written(entry) && m_pidEntries[entry] == pid)
                return entries[i].param;
    }
    return -1;
}

// Assumes checkWrite accepted these entries, so each parseHex result is present. Entries are
// applied in order, so if a parameter appears twice, the later value wins.
void SimTracker::store(int group, const std::vector<Entry> &entries)
{
    for (const Entry &e : entries) {
        switch (group) {
        case 10: {
            // Parameters 80 and 82 hold six hex digits. Only 81 and 83 can reach the eight-digit
            // case, so the final else branch stores 83.
            const std::uint32_t value = *parseHex(e.value, e.param == 80 || e.param == 82 ? 6 : 8);
            if (e.param == 80)
                m_reportMap = value;
            else if (e.param == 82)
                m_reportMapCopy = value;
            else if (e.param == 81)
                m_assignMap = value;
            else
                m_assignMapCopy = value;
            break;
        }
        case 11:
        case 12:
            (group == 11 ? m_assign11 : m_assign12)[e.param] =
                static_cast<int>(*parseHex(e.value, 2));
            break;
        case 20:
            m_settings[e.param] = e.value;
            break;
        case 21:
            // Upper-casing here keeps findDuplicatePid's comparison with stored entries exact.
            m_pidEntries[e.param] = upper(e.value);
            break;
        }
    }
}

} // namespace quorvel::sim

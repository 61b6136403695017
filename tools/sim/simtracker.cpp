#include "simtracker.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>

namespace quorvel::sim {

namespace {

constexpr int SmallFirst = 0, SmallLast = 9;
constexpr int FillerLast = 14; // parameters 10..14 follow the small slots as fillers
constexpr int MediumFirst = 40, MediumLast = 47;
constexpr int LargeFirst = 60, LargeLast = 67;
constexpr int MediumBit = 15, LargeBit = 23;

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

bool isDigits(std::string_view text, std::size_t length)
{
    return text.size() == length &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isAllDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A number written with exactly `length` hex digits (either case).
std::optional<std::uint32_t> parseHex(std::string_view text, std::size_t length)
{
    if (text.size() != length)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::string hex(std::uint32_t value, int width)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", width, value);
    return buffer;
}

std::string twoDigits(int value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

// Always with a point, as a unit sends it: printf would follow the process's locale, which Qt
// sets from the environment (a comma under pt_BR).
std::string fixed(double value, int decimals)
{
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

std::string integer(double value)
{
    return std::to_string(std::llround(value));
}

std::string upper(std::string_view text)
{
    std::string result(text);
    for (char &c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}

// The slot size a group-11 parameter belongs to; none for the fillers and non-parameters.
std::optional<SimTracker::SlotSize> sizeOfParam(int param)
{
    if (param >= SmallFirst && param <= SmallLast)
        return SimTracker::SlotSize::Small;
    if (param >= MediumFirst && param <= MediumLast)
        return SimTracker::SlotSize::Medium;
    if (param >= LargeFirst && param <= LargeLast)
        return SimTracker::SlotSize::Large;
    return std::nullopt;
}

bool containsLineBreakOrSeparator(std::string_view text)
{
    return text.find_first_of(";\r\n") != std::string_view::npos;
}

} // namespace

SimTracker::SimTracker(std::string model, std::string esn, std::string version)
{
    setModel(std::move(model));
    setEsn(std::move(esn));
    setVersion(std::move(version));
    applyDefaults();
}

void SimTracker::applyDefaults()
{
    m_reportMap = m_reportMapCopy = 0xFFFFFF;
    m_assign11.fill(0);
    if (isObdModel()) {
        // BCK_VOLT, PWR_VOLT; GPS_ODOM, OBD_PID_#1, OBD_PID_#2; OBD_PID_#6.
        m_assign11[0] = 1;
        m_assign11[1] = 2;
        m_assign11[40] = 1;
        m_assign11[41] = 7;
        m_assign11[42] = 8;
        m_assign11[60] = 10;
        m_assignMap = 0x3u | (0x7u << MediumBit) | (1u << LargeBit);
        const char *pids[] = {"0C", "0D", "05", "2F", "5C", "A6"};
        for (int i = 0; i < 6; ++i)
            m_pidEntries[i] = pids[i];
    } else {
        // BCK_VOLT, PWR_VOLT, TEMP_1; GPS_ODOM, TRIP_DIST; DRIVER_ID.
        m_assign11[0] = 1;
        m_assign11[1] = 2;
        m_assign11[2] = 3;
        m_assign11[40] = 1;
        m_assign11[41] = 2;
        m_assign11[60] = 1;
        m_assignMap = 0x7u | (0x3u << MediumBit) | (1u << LargeBit);
    }
    m_assignMapCopy = m_assignMap;
    m_assign12 = m_assign11;
    m_settings = {{0, "01"}, {2, "0"}, {6, ""}, {7, "01"}, {8, "0"}, {9, "0"}, {10, "0"}};
    m_supportedPids = {0x00, 0x01, 0x04, 0x05, 0x0B, 0x0C, 0x0D, 0x0F, 0x10, 0x11, 0x1F, 0x20,
                       0x21, 0x2F, 0x31, 0x33, 0x40, 0x42, 0x46, 0x5C, 0x60, 0x80, 0xA0, 0xA6};
    const char *parameters[] = {
        "1", "zap.operadora.com.br", "zap", "zap", "200.201.10.20", "7000", "0", "60", "300", "0"};
    for (int i = 0; i < 30; ++i)
        m_parameters53[i] = i < 10 ? parameters[i] : "0";
}

void SimTracker::setModel(std::string model)
{
    if (model.empty() || model.find_first_of(";,_\r\n") != std::string::npos)
        throw std::invalid_argument("modelo inválido: " + model);
    m_model = std::move(model);
}

void SimTracker::setEsn(std::string esn)
{
    if (esn.empty() || esn.size() > 20 || !isAllDigits(esn))
        throw std::invalid_argument("ESN inválido: " + esn);
    m_esn = std::move(esn);
}

void SimTracker::setVersion(std::string version)
{
    // "ERR" may well be in a firmware's text ("1.03-ERRATA"): the tool must take it as text.
    if (version.empty() || containsLineBreakOrSeparator(version))
        throw std::invalid_argument("versão inválida: " + version);
    m_version = std::move(version);
}

void SimTracker::setReportMap(std::uint32_t map)
{
    m_reportMap = m_reportMapCopy = map & 0xFFFFFFu;
}

void SimTracker::setAssignMap(std::uint32_t map)
{
    m_assignMap = m_assignMapCopy = map;
}

bool SimTracker::isAssignParam(int param)
{
    return (param >= SmallFirst && param <= FillerLast) ||
           (param >= MediumFirst && param <= MediumLast) ||
           (param >= LargeFirst && param <= LargeLast);
}

int SimTracker::assignParam(int param, int group) const
{
    if (!isAssignParam(param) || (group != 11 && group != 12))
        return -1;
    return group == 11 ? m_assign11[param] : m_assign12[param];
}

void SimTracker::setAssignParam(int param, int code, int group)
{
    if (!isAssignParam(param) || (group != 11 && group != 12) || code < 0 || code > 0xFF)
        throw std::invalid_argument("parâmetro assign inválido");
    (group == 11 ? m_assign11 : m_assign12)[param] = code;
}

int SimTracker::slotParam(SlotSize size, int slot)
{
    switch (size) {
    case SlotSize::Small:
        return slot >= 1 && slot <= 10 ? SmallFirst + slot - 1 : -1;
    case SlotSize::Medium:
        return slot >= 1 && slot <= 8 ? MediumFirst + slot - 1 : -1;
    case SlotSize::Large:
        return slot >= 1 && slot <= 8 ? LargeFirst + slot - 1 : -1;
    }
    return -1;
}

int SimTracker::slotCode(SlotSize size, int slot, int group) const
{
    const int param = slotParam(size, slot);
    return param < 0 ? -1 : assignParam(param, group);
}

void SimTracker::setSlotCode(SlotSize size, int slot, int code)
{
    const int param = slotParam(size, slot);
    if (param < 0)
        throw std::invalid_argument("slot inválido");
    setAssignParam(param, code, 11);
    setAssignParam(param, code, 12);
}

void SimTracker::setSetting(int param, std::string value)
{
    m_settings[param] = std::move(value);
}

const std::string &SimTracker::pidEntry(int entry) const
{
    static const std::string none;
    return entry >= 0 && entry < PidEntryCount ? m_pidEntries[entry] : none;
}

void SimTracker::setPidEntry(int entry, std::string pid)
{
    if (entry < 0 || entry >= PidEntryCount || (!pid.empty() && !parseHex(pid, 2)))
        throw std::invalid_argument("entrada de PID inválida");
    m_pidEntries[entry] = upper(pid);
}

std::vector<std::string> SimTracker::configuredPids() const
{
    return {m_pidEntries.begin(), m_pidEntries.begin() + 10};
}

void SimTracker::setSupportedPids(std::vector<int> pids)
{
    m_supportedPids = std::move(pids);
}

void SimTracker::setForcedRefusals(std::vector<std::string> codes)
{
    for (const std::string &code : codes)
        if (!isDigits(code, 4))
            throw std::invalid_argument("recusa inválida: " + code);
    m_forcedRefusals = std::move(codes);
}

std::string SimTracker::parameter53(int param) const
{
    const auto it = m_parameters53.find(param);
    return it == m_parameters53.end() ? std::string() : it->second;
}

void SimTracker::setParameter53(int param, std::string value)
{
    m_parameters53[param] = std::move(value);
}

VehicleReading SimTracker::vehicleAt(double nowSeconds) const
{
    return readingAt(m_vehicle, nowSeconds);
}

std::optional<std::array<std::uint8_t, 4>> SimTracker::pidData(int pid, double nowSeconds) const
{
    return obdPidData(m_vehicle, m_supportedPids, pid, nowSeconds);
}

std::string SimTracker::pidSlotValue(int pidEntry, double nowSeconds) const
{
    static const std::string unavailable = "FFFFFFFF";
    const auto pid = parseHex(this->pidEntry(pidEntry), 2);
    if (!pid)
        return unavailable;
    const auto data = pidData(static_cast<int>(*pid), nowSeconds);
    if (!data)
        return unavailable;
    std::string text;
    for (std::uint8_t byte : *data)
        text += hex(byte, 2);
    return text;
}

std::string SimTracker::reportFieldValue(int bit, double nowSeconds) const
{
    const VehicleReading r = vehicleAt(nowSeconds);
    switch (bit) {
    case 0:
        return hex(m_reportMap, 6);
    case 1:
        return m_model;
    case 2:
        return m_version;
    case 3:
        return "1";
    case 4:
        return dateText(nowSeconds);
    case 5:
        return timeText(nowSeconds);
    case 6:
        return "3A4F21";
    case 7:
        return "724";
    case 8:
        return "05";
    case 9:
        return "2F4A";
    case 10:
        return "-67";
    case 11:
        return fixed(positionAt(m_vehicle, nowSeconds).latitude, 6);
    case 12:
        return fixed(positionAt(m_vehicle, nowSeconds).longitude, 6);
    case 13:
        return fixed(r.speedKmh, 1);
    case 14:
        return fixed(positionAt(m_vehicle, nowSeconds).headingDegrees, 2);
    case 15:
        return "9";
    case 16:
        return "1";
    case 17:
        return r.engineRpm > 0 ? "1" : "0";
    case 18:
        return "0";
    case 19:
        return "2";
    case 20:
        return "1";
    case 21:
        return std::to_string(10000 + m_messageNumber % 10000).substr(1);
    case 22:
        return "0";
    case 23:
        return hex(m_assignMap, 8);
    default:
        return "0";
    }
}

std::string SimTracker::assignFieldValue(int bit, double nowSeconds) const
{
    if (bit >= 0 && bit <= SmallLast)
        return slotValue(SlotSize::Small, m_assign11[SmallFirst + bit], nowSeconds);
    if (bit >= MediumBit && bit < LargeBit)
        return slotValue(SlotSize::Medium, m_assign11[MediumFirst + bit - MediumBit], nowSeconds);
    if (bit >= LargeBit && bit <= 30)
        return slotValue(SlotSize::Large, m_assign11[LargeFirst + bit - LargeBit], nowSeconds);
    return "0"; // the filler positions
}

std::string SimTracker::slotValue(SlotSize size, int code, double nowSeconds) const
{
    const VehicleReading r = vehicleAt(nowSeconds);
    const double t = std::max(0.0, nowSeconds);
    const bool obd = isObdModel();
    switch (size) {
    case SlotSize::Small:
        switch (code) {
        case 1:
            return "4.12";
        case 2:
            return r.engineRpm > 0 ? "13.92" : "12.45";
        case 80:
            return "1";
        }
        if (obd) {
            switch (code) {
            case 22:
                return "-3";
            case 88:
                return "0";
            }
        } else {
            switch (code) {
            case 3:
                return fixed(4.5 + 0.3 * std::sin(t / 50), 1);
            case 4:
                return "-18.2";
            case 5:
                return "21.0";
            case 11:
                return "0.01";
            case 12:
                return "-0.02";
            case 13:
                return "0.98";
            case 19:
                return "760";
            case 20:
                return "1";
            case 21:
                return "2048";
            case 81:
            case 84:
                return "0";
            }
        }
        return "0";
    case SlotSize::Medium:
        switch (code) {
        case 1:
            return integer(r.odometerKm * 1000);
        case 2:
            return integer((r.odometerKm - m_vehicle.odometerKm) * 1000);
        case 3:
            return "0";
        case 4:
        case 5:
            return integer(t);
        case 6:
            return integer(5472000 + t);
        case 22:
            return "0.9";
        case 23:
            return "1.3";
        }
        if (obd) {
            if (code >= 7 && code <= 11)
                return pidSlotValue(code - 7, nowSeconds);
            if (code == 60 || code == 61)
                return m_vehicle.connected ? integer(r.odometerKm * 10) : "0";
        } else {
            if (code == 12)
                return "512";
            if (code == 59)
                return "0";
        }
        return "0";
    case SlotSize::Large:
        if (obd) {
            if (code >= 10 && code <= 14)
                return pidSlotValue(code - 5, nowSeconds);
        } else {
            switch (code) {
            case 1:
                return "0000000000000000";
            case 2:
                return "28FF6A0B12160342";
            case 3:
                return "28FF1C4D60170521";
            case 4:
                return "0000000000000000";
            case 61:
                return "724051234567890";
            }
        }
        return "0";
    }
    return "0";
}

std::string SimTracker::statusReport(double nowSeconds)
{
    ++m_messageNumber;
    std::string report = "RES;STT;" + m_esn + ";";
    bool first = true;
    auto append = [&](const std::string &value) {
        if (!first)
            report += ';';
        report += value;
        first = false;
    };
    for (int bit = 0; bit < 24; ++bit)
        if (m_reportMap >> bit & 1u)
            append(reportFieldValue(bit, nowSeconds));
    // Bit 31 has no slot and is never reported.
    for (int bit = 0; bit < 31; ++bit)
        if (m_assignMap >> bit & 1u)
            append(assignFieldValue(bit, nowSeconds));
    return report;
}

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
        const std::size_t headerLength = fields[0].size() + fields[1].size() + fields[2].size() + 2;
        const std::string_view entries =
            rest.size() > headerLength + 1 ? rest.substr(headerLength + 1) : std::string_view();
        return handlePrg(fields[2], entries);
    }
    return {};
}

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
        m_silentUntil = nowSeconds + std::chrono::duration<double>(m_restartTime).count();
        return {head + "03;03"};
    }
    if (key == "03;04;01")
        return {head + "03;04;01;" + m_version};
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
        std::string list = "00";
        for (int pid : m_supportedPids)
            if (pid != 0)
                list += "," + hex(static_cast<std::uint32_t>(pid), 2);
        return {head + "06;02;" + list};
    }
    if (key == "06;13") {
        std::string list;
        for (int i = 0; i < 10; ++i)
            list += (i ? "," : "") + m_pidEntries[i];
        return {head + "06;13;" + list};
    }
    const std::string_view first = fields.size() > 3 ? fields[3] : std::string_view();
    return {"ERR;" + m_esn + ";" + group + (isDigits(first, 2) ? std::string(first) : "00")};
}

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
    std::string answer = "RRE;" + m_esn + ";" + group;
    for (std::string_view param : params)
        answer += ";" + std::string(param) + "#" +
                  storedValue(groupNumber, std::stoi(std::string(param)));
    return {answer};
}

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
    return "ERR;" + m_esn + ";" + std::string(group) + twoDigits(param);
}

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
    const int refused = checkWrite(groupNumber, entries);
    if (refused >= 0)
        return {error(group, refused)};
    store(groupNumber, entries);
    return {"PRG;" + m_esn + ";OK;" + std::string(group) + ";" + std::string(entriesText)};
}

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
        const int code = static_cast<int>(*parseHex(entries[i].value, 2));
        if (!size || code == 0)
            continue;
        for (std::size_t j = 0; j < i; ++j)
            if (sizeOfParam(entries[j].param) == size && entries[j].param != entries[i].param &&
                static_cast<int>(*parseHex(entries[j].value, 2)) == code)
                return entries[i].param;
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

void SimTracker::store(int group, const std::vector<Entry> &entries)
{
    for (const Entry &e : entries) {
        switch (group) {
        case 10: {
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
            m_pidEntries[e.param] = upper(e.value);
            break;
        }
    }
}

} // namespace quorvel::sim

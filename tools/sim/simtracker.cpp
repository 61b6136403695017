/*
 * Stores and checks the simulated unit's identity, its default configuration and the parameters
 * written to it. The constructor runs the three identity setters, which throw on bad input, and
 * only then calls applyDefaults, because the defaults depend on the model just set. Each checking
 * setter validates all its input before changing anything, so a throw leaves the earlier value in
 * place. Group-11 and group-12 assign parameters share one range check, and slotParam maps 1-based
 * slots onto those parameter numbers.
 */
#include "simtracker.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "simtext.h"

namespace quorvel::sim {

using namespace detail;



SimTracker::SimTracker(std::string model, std::string esn, std::string version)
{
    setModel(std::move(model));
    setEsn(std::move(esn));
    setVersion(std::move(version));
    applyDefaults();
}

void SimTracker::applyDefaults()
{
    // All 24 report fields start on, and the copy starts equal to the map.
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
        // Sets one bit per filled slot, matching the codes above: bits 0-1 for small params 0-1,
        // bits 15-17 (from MediumBit) for medium params 40-42 and bit 23 for large param 60.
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
        // Uses the same layout: bits 0-2 for small params 0-2, bits 15-16 for medium params 40-41
        // and bit 23 for large param 60.
        m_assignMap = 0x7u | (0x3u << MediumBit) | (1u << LargeBit);
    }
    m_assignMapCopy = m_assignMap;
    // Group 12 starts as a copy of group 11; later setAssignParam calls with group 12 can make the
    // two differ.
    m_assign12 = m_assign11;
    m_settings = {{0, "01"}, {2, "0"}, {6, ""}, {7, "01"}, {8, "0"}, {9, "0"}, {10, "0"}};
    m_supportedPids = {0x00, 0x01, 0x04, 0x05, 0x0B, 0x0C, 0x0D, 0x0F, 0x10, 0x11, 0x1F, 0x20,
                       0x21, 0x2F, 0x31, 0x33, 0x40, 0x42, 0x46, 0x5C, 0x60, 0x80, 0xA0, 0xA6};
    const char *parameters[] = {
        "1", "zap.operadora.com.br", "zap", "zap", "200.201.10.20", "7000", "0", "60", "300", "0"};
    // Entries 0..9 take the list above and entries 10..29 take "0".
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
    // isAllDigits accepts an empty text, which is why emptiness is checked separately.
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
    // The map and its copy always take the same 24-bit value: 0x1FFFFFF is stored as 0xFFFFFF.
    m_reportMap = m_reportMapCopy = map & 0xFFFFFFu;
}

void SimTracker::setAssignMap(std::uint32_t map)
{
    m_assignMap = m_assignMapCopy = map;
}

bool SimTracker::isAssignParam(int param)
{
    // The fillers 10..14 count as assign parameters here, although no slot maps to them; every
    // accepted number stays below 68, the size of both assign arrays.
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
        // Slots count from 1: Small slot 1 is param 0, Medium slot 3 is 40 + 2 = 42 and Large slot
        // 8 is 67.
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
    // Both writes use the same param and code, so if the first one passes its checks the second
    // does too, and the two groups end up equal for this slot.
    setAssignParam(param, code, 11);
    setAssignParam(param, code, 12);
}

void SimTracker::setSetting(int param, std::string value)
{
    // The value is stored as written, and any param number is accepted.
    m_settings[param] = std::move(value);
}

const std::string &SimTracker::pidEntry(int entry) const
{
    // A static empty string lets an out-of-range entry still return a reference that stays valid.
    static const std::string none;
    return entry >= 0 && entry < PidEntryCount ? m_pidEntries[entry] : none;
}

void SimTracker::setPidEntry(int entry, std::string pid)
{
    // An empty pid clears the entry; any other value must be exactly two hex digits and is stored
    // in upper case, so "0c" becomes "0C".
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
    // Every code is checked before the list is replaced, so one bad code leaves the previous list
    // untouched.
    for (const std::string &code : codes)
        if (!isDigits(code, 4))
            throw std::invalid_argument("recusa inválida: " + code);
    m_forcedRefusals = std::move(codes);
}

void SimTracker::setDialect(Dialect dialect)
{
    // The checks run before the move, so a refused dialect leaves the current one in place.
    if (dialect.lineEnd != "\r\n" && dialect.lineEnd != "\r" && dialect.lineEnd != "\n")
        throw std::invalid_argument("fim de linha inválido");
    if (dialect.echoedEntries < 0 || dialect.answerDelay.count() < 0)
        throw std::invalid_argument("variante inválida");
    m_dialect = std::move(dialect);
}

std::string SimTracker::parameter53(int param) const
{
    const auto it = m_parameters53.find(param);
    // An unset parameter reads as empty text, and the lookup never inserts into the map.
    return it == m_parameters53.end() ? std::string() : it->second;
}

void SimTracker::setParameter53(int param, std::string value)
{
    m_parameters53[param] = std::move(value);
}

} // namespace quorvel::sim

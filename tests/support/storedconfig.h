// What a simulated unit holds, as it reports it: the report map, the enabled slots of each size in
// order (whatever slot numbers they sit in) and the configured PIDs. The tools' and the end-to-end
// tests compare units by it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "simtracker.h"

namespace quorvel::testing {

struct StoredConfig
{
    std::uint32_t reportMap = 0;
    std::vector<int> small, medium, large;
    std::vector<std::string> pids;
    bool operator==(const StoredConfig &) const = default;
};

inline void PrintTo(const StoredConfig &s, std::ostream *os)
{
    auto list = [os](const auto &v) {
        *os << "[";
        for (const auto &x : v)
            *os << x << " ";
        *os << "]";
    };
    *os << std::hex << s.reportMap << std::dec << " small ";
    list(s.small);
    *os << " medium ";
    list(s.medium);
    *os << " large ";
    list(s.large);
    *os << " pids ";
    list(s.pids);
}

inline StoredConfig storedConfigOf(const sim::SimTracker &d)
{
    using Size = sim::SimTracker::SlotSize;
    StoredConfig s;
    s.reportMap = d.reportMap();
    auto collect = [&d](Size size, int firstBit, int count, std::vector<int> &into) {
        for (int slot = 1; slot <= count; ++slot)
            if (d.assignMap() >> (firstBit + slot - 1) & 1u)
                into.push_back(d.slotCode(size, slot));
    };
    collect(Size::Small, 0, 10, s.small);
    collect(Size::Medium, 15, 8, s.medium);
    collect(Size::Large, 23, 8, s.large);
    s.pids = d.configuredPids();
    return s;
}

// Puts codes into the first slots of a size (the rest emptied) and sets their bits in the assign
// map, whose first bit for that size is firstBit.
inline void setSlots(sim::SimTracker &d, sim::SimTracker::SlotSize size,
                     const std::vector<int> &codes, int firstBit)
{
    std::uint32_t map = d.assignMap();
    const int count = size == sim::SimTracker::SlotSize::Small ? 10 : 8;
    for (int slot = 1; slot <= count; ++slot) {
        map &= ~(1u << (firstBit + slot - 1));
        if (slot <= static_cast<int>(codes.size())) {
            d.setSlotCode(size, slot, codes[static_cast<std::size_t>(slot - 1)]);
            map |= 1u << (firstBit + slot - 1);
        }
    }
    d.setAssignMap(map);
}

// A unit set up unlike a new one, so that copying or reading it shows.
inline sim::SimTracker configuredUnit(const std::string &model)
{
    using Size = sim::SimTracker::SlotSize;
    sim::SimTracker d(model, "351234567890123", "2.10");
    if (model == sim::SimTracker::ObdModel) {
        d.setReportMap(0x8F0FFF);
        setSlots(d, Size::Small, {22, 88, 80}, 0);  // TIME_ZONE, DR_STAGE, CONN_RAT
        setSlots(d, Size::Medium, {9, 22, 60}, 15); // OBD_PID_#3, HDOP, OBD_VSS_ODOM
        setSlots(d, Size::Large, {13, 14}, 23);     // OBD_PID_#9, OBD_PID_#10
        const char *pids[] = {"0D", "0C", "2F", "05", "04", "A6", "5C", "", "11", "10"};
        for (int i = 0; i < 10; ++i)
            d.setPidEntry(i, pids[i]);
    } else {
        d.setReportMap(0xC3FFF1);
        setSlots(d, Size::Small, {4, 11, 84, 21}, 0); // TEMP-2, ACC_X, DID_REG, ADC
        setSlots(d, Size::Medium, {59, 12}, 15);      // PARK_ODOM, KR41B_RS232_FUEL
        setSlots(d, Size::Large, {61, 4}, 23);        // IMSI, TEMP_ID3
    }
    return d;
}

} // namespace quorvel::testing

// The simulated unit's own helpers: text in the unit's formats and the group-11 parameter
// numbering, shared by its registers, its status report and its command protocol.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simtracker.h"

namespace quorvel::sim::detail {

inline constexpr int SmallFirst = 0, SmallLast = 9;
inline constexpr int FillerLast = 14; // parameters 10..14 follow the small slots as fillers
inline constexpr int MediumFirst = 40, MediumLast = 47;
inline constexpr int LargeFirst = 60, LargeLast = 67;
inline constexpr int MediumBit = 15, LargeBit = 23;

std::vector<std::string_view> split(std::string_view text, char separator);
bool isDigits(std::string_view text, std::size_t length);
bool isAllDigits(std::string_view text);
// A number written with exactly `length` hex digits (either case).
std::optional<std::uint32_t> parseHex(std::string_view text, std::size_t length);
std::string hex(std::uint32_t value, int width);
std::string twoDigits(int value);
// Always with a point, as a unit sends it: printf would follow the process's locale, which Qt
// sets from the environment (a comma under pt_BR).
std::string fixed(double value, int decimals);
std::string integer(double value);
std::string upper(std::string_view text);
std::string lowerCase(std::string_view text);
// The slot size a group-11 parameter belongs to; none for the fillers and non-parameters.
std::optional<SimTracker::SlotSize> sizeOfParam(int param);
bool containsLineBreakOrSeparator(std::string_view text);

} // namespace quorvel::sim::detail

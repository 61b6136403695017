/*
 * Stateless text helpers for the simulated unit. They split fields, check and parse digits and
 * hex, and format numbers in fixed widths with a decimal point that ignores the locale. They also
 * change the case of ASCII letters and map group-11 parameter numbers to slot sizes using the
 * range constants in simtext.h.
 */
#include "simtext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace quorvel::sim::detail {

// Empty fields are kept, so there is always one more field than separators: split("a;;b", ';')
// gives "a", "", "b", and an empty text gives one empty field.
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

// The length must match exactly, not just the digits: isDigits("0123", 4) is true and
// isDigits("123", 4) is false.
bool isDigits(std::string_view text, std::size_t length)
{
    return text.size() == length &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An empty text counts as all digits, so callers that need at least one digit must check for empty
// themselves.
bool isAllDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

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

} // namespace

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
        // The most significant digit comes first: "0c" gives 0 * 16 + 12 = 12.
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::string hex(std::uint32_t value, int width)
{
    char buffer[16];
    // Pads with zeros to at least width upper-case digits, but a wider value is not cut: hex(255,
    // 4) is "00FF" and hex(0x12345, 4) is "12345".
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
    // A value that does not fit the buffer gives an empty string instead of a partial number;
    // fixed(12.5, 2) gives "12.50".
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

std::string integer(double value)
{
    // llround rounds halves away from zero, so 2.5 gives "3" and -2.5 gives "-3".
    return std::to_string(std::llround(value));
}

std::string upper(std::string_view text)
{
    std::string result(text);
    // Only ASCII letters change, whatever the locale, so "0c" becomes "0C" the same way
    // everywhere.
    for (char &c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}

std::string lowerCase(std::string_view text)
{
    std::string result(text);
    for (char &c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

// The slot size a group-11 parameter belongs to; none for the fillers and non-parameters.
std::optional<SimTracker::SlotSize> sizeOfParam(int param)
{
    // The fillers 10..14 and numbers between the ranges, such as 20, fall in no range and get
    // none.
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

} // namespace quorvel::sim::detail

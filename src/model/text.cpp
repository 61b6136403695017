/*
 * Character-wise helpers over UTF-8 text: conversion to and from code points, Latin-1 conversion
 * for the line, cuts counted in characters, and number parsing in the manner of Val and IsNumeric.
 * Most functions test isAscii first and work on the bytes directly, decoding through toUtf32 only
 * when a byte at or above 0x80 appears. toUtf32 rejects nothing: a malformed byte passes through
 * as its Latin-1 character, so counts and cuts always have characters to work on.
 */
#include "model/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace quorvel::text {

bool isAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::u32string toUtf32(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = 0;
        char32_t cp = c;
        if (c >= 0xF0 && c < 0xF8) {
            extra = 3;
            cp = c & 0x07;
        } else if (c >= 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0x80) {
            // a stray continuation byte: keep it as its Latin-1 character
            out.push_back(c);
            ++i;
            continue;
        }
        // A lead byte whose continuation bytes would run past the end is kept alone as its Latin-1
        // character: a lone trailing "\xC3" becomes U+00C3.
        if (extra > 0 && i + static_cast<std::size_t>(extra) >= s.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Six payload bits per continuation byte: "é" as C3 A9 gives 0x03, then (0x03 << 6) |
            // 0x29 = 0xE9.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // On a bad continuation only the lead byte is consumed, so the byte that broke the
        // sequence is read again as a character of its own.
        if (!ok) {
            out.push_back(c);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// The byte count follows the code point's range: U+00E9 is two bytes, C3 A9; U+20AC is three, E2
// 82 AC.
std::string toUtf8(std::u32string_view t)
{
    std::string out;
    out.reserve(t.size());
    for (char32_t cp : t) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string fromLatin1(std::string_view bytes)
{
    // Lines from the unit are ASCII as a rule: taken as they stand.
    if (isAscii(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    // Each byte at or above 0x80 is the code point of the same value, so it always takes two
    // bytes: 0xE9 becomes C3 A9.
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string toLatin1(std::string_view utf8)
{
    std::string out;
    // A stray byte that toUtf32 kept as Latin-1 comes back here as the same byte.
    for (char32_t cp : toUtf32(utf8))
        out.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
    return out;
}

std::size_t length(std::string_view s)
{
    return isAscii(s) ? s.size() : toUtf32(s).size();
}

std::string left(std::string_view s, std::size_t count)
{
    // List searches call this on every catalogue entry: an ASCII prefix is taken as it stands,
    // and since a character takes at most four bytes, only that much of the text is decoded.
    const std::string_view head = s.substr(0, count);
    if (isAscii(head))
        return std::string(head);
    // When count is below a quarter of the bytes, only count*4 bytes are decoded: count 3 of a
    // 40-byte text decodes 12. A character cut at that edge can only lie past the first count
    // characters, which are all that is kept.
    const auto t = toUtf32(count < s.size() / 4 ? s.substr(0, count * 4) : s);
    return toUtf8(std::u32string_view(t).substr(0, count));
}

std::string elided(std::string_view s, std::size_t count)
{
    // A count of 0 means no limit; otherwise the result has exactly count characters: "abcdef" at
    // 4 gives "abc…".
    if (count == 0 || length(s) <= count)
        return std::string(s);
    return left(s, count - 1) + "…";
}

std::string right(std::string_view s, std::size_t count)
{
    if (isAscii(s))
        return std::string(s.substr(s.size() - std::min(count, s.size())));
    const auto t = toUtf32(s);
    // A count at or past the length returns the whole text.
    if (count >= t.size())
        return toUtf8(t);
    return toUtf8(std::u32string_view(t).substr(t.size() - count));
}

std::string mid(std::string_view s, std::size_t start)
{
    // Slot names such as "OBD_PID_#3" are cut here on every status report.
    if (isAscii(s))
        return start == 0 || start > s.size() ? std::string() : std::string(s.substr(start - 1));
    const auto t = toUtf32(s);
    if (start == 0 || start > t.size())
        return {};
    return toUtf8(std::u32string_view(t).substr(start - 1));
}

std::string trimSpaces(std::string_view s)
{
    std::size_t b = 0;
    std::size_t e = s.size();
    // Only the space character is trimmed; tabs and other whitespace stay.
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

std::string upper(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

void replaceAll(std::string &s, std::string_view from, std::string_view to)
{
    if (from.empty())
        return;
    std::size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // The search goes on past the inserted text, so a replacement that contains `from` is not
        // replaced again: "a" to "aa" over "aa" gives "aaaa". An empty `from` returns at once,
        // since it would match at every position.
        pos += to.size();
    }
}

double val(std::string_view s)
{
    std::string digits;
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        digits.push_back(s[i++]);
    bool dot = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (std::isdigit(static_cast<unsigned char>(c)))
            digits.push_back(c);
        else if (c == '.' && !dot) {
            dot = true;
            digits.push_back(c);
        } else if (c != ' ')
            break;
    }
    if (digits.empty() || digits == "-" || digits == "+")
        return 0.0;
    // Not strtod: the programs take the C library's locale from the system, and under a
    // Portuguese one strtod would stop at the point.
    const char *first = digits.data() + (digits[0] == '+' ? 1 : 0);
    double value = 0.0;
    std::from_chars(first, digits.data() + digits.size(), value);
    return value;
}

bool isNumeric(std::string_view s)
{
    // Unlike val, inner spaces fail the test: "1 2" is no number, while "+3." is one and "." is
    // not, for want of a digit.
    const std::string t = trimSpaces(s);
    if (t.empty())
        return false;
    std::size_t i = 0;
    if (t[i] == '-' || t[i] == '+')
        ++i;
    bool digit = false;
    bool dot = false;
    for (; i < t.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(t[i])))
            digit = true;
        else if (t[i] == '.' && !dot)
            dot = true;
        else
            return false;
    }
    return digit;
}

bool isHex(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

std::string twoDigits(int n)
{
    std::string digits = std::to_string(n);
    // A negative one-digit number already has two characters: -5 stays "-5".
    return digits.size() < 2 ? "0" + digits : digits;
}

} // namespace quorvel::text

#include "protocol/lineformat.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>

#include "model/errors.h"
#include "model/text.h"

namespace quorvel {

std::string hexPadded(unsigned long value, std::size_t n)
{
    char digits[2 * sizeof value];
    const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), value, 16);
    (void)error; // the buffer holds every digit of the type
    std::string padded(n, '0');
    std::transform(std::begin(digits), end, std::back_inserter(padded),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return padded.substr(padded.size() - n);
}

namespace cmd {
std::string reportMapWrite(unsigned long value)
{
    const std::string r = hexPadded(value, 6);
    return "AT^PRG;;10;80#" + r + ";82#" + r;
}

std::string assignMapWrite(unsigned long value)
{
    const std::string a = hexPadded(value, 8);
    return "AT^PRG;;10;81#" + a + ";83#" + a;
}

std::string clearPidEntries(int first, int last)
{
    std::string out = "AT^PRG;;21";
    for (int i = first; i <= last; ++i)
        out += std::string(i < 10 ? ";0" : ";") + std::to_string(i) + "#";
    return out;
}
} // namespace cmd

std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = text.find(separator, start);
        if (pos == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

Fields::Fields(std::string_view line) : m_fields(split(line, ';')) {}

const std::string &Fields::operator[](std::size_t index) const
{
    if (index >= m_fields.size())
        throw MissingField(index);
    return m_fields[index];
}

std::string HexToBits(std::string_view hex, int n)
{
    std::u32string reversed = text::toUtf32(hex);
    std::reverse(reversed.begin(), reversed.end());
    std::string bits;
    for (int p = 0; p < n && p < static_cast<int>(reversed.size()); ++p) {
        char32_t c = reversed[static_cast<std::size_t>(p)];
        if (c >= U'a' && c <= U'f')
            c = c - U'a' + U'A';
        int v = -1;
        if (c >= U'0' && c <= U'9')
            v = static_cast<int>(c - U'0');
        else if (c >= U'A' && c <= U'F')
            v = static_cast<int>(c - U'A') + 10;
        if (v < 0)
            continue;
        for (int b = 0; b < 4; ++b)
            bits.push_back((v >> b) & 1 ? '1' : '0');
    }
    return bits;
}

} // namespace quorvel

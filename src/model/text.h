// Character-wise text operations on UTF-8 strings. The dialogue counts characters, not bytes
// ("exactly 6 characters", "the first two characters"), and text from the line may hold any
// Latin-1 character.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::text {

std::u32string toUtf32(std::string_view utf8);
std::string toUtf8(std::u32string_view text);
std::string fromLatin1(std::string_view bytes);
// Characters past U+00FF cannot go on the line; they become '?'.
std::string toLatin1(std::string_view utf8);

// One byte a character: text that needs no decoding to be counted or cut.
bool isAscii(std::string_view s);
std::size_t length(std::string_view utf8);
std::string left(std::string_view utf8, std::size_t count);
std::string right(std::string_view utf8, std::size_t count);
// At most count characters, the last of them "…" when the text was longer: a unit's line quoted
// in a message.
std::string elided(std::string_view utf8, std::size_t count);
// Characters from the 1-based position on, as the old Mid$ without a length.
std::string mid(std::string_view utf8, std::size_t start);
std::string trimSpaces(std::string_view s);
std::string upper(std::string_view ascii);
bool startsWith(std::string_view s, std::string_view prefix);
void replaceAll(std::string &s, std::string_view from, std::string_view to);

// Leading-number parse as the old Val(): "12abc" is 12, "" and "x" are 0.
double val(std::string_view s);
// Whether the text as a whole reads as a number (IsNumeric).
bool isNumeric(std::string_view s);

// Whether the text is hex digits only, of either case, and at least one.
bool isHex(std::string_view s);
// A number of at least two digits: 7 is "07", 12 is "12".
std::string twoDigits(int n);

} // namespace quorvel::text

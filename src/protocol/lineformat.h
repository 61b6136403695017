// The tracker's line format: every command text the program sends, and responses split into
// ";"-separated fields read by position.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

namespace cmd {
inline constexpr std::string_view Ready = "AT^$PSTRdy";
inline constexpr std::string_view Version = "AT^$PSTVer;2739";
inline constexpr std::string_view GetCsv = "AT^$PSTGetCsv";
inline constexpr std::string_view UnitInfo = "AT^CMD;;03;04;01";
inline constexpr std::string_view ReadParams00To19 =
    "AT^REQ;;53;00,01,02,03,04,05,06,07,08,09,10,11,12,13,14,15,16,17,18,19";
inline constexpr std::string_view ReadParams20To29 =
    "AT^REQ;2875213896;53;20,21,22,23,24,25,26,27,28,29";
inline constexpr std::string_view StatusPoll = "AT^CMD;;03;01";
inline constexpr std::string_view Reboot = "AT^CMD;;03;03";
inline constexpr std::string_view SupportedPids = "AT^CMD;;06;02";
inline constexpr std::string_view AssignMap = "AT^CMD;;05;07";
inline constexpr std::string_view ConfiguredPids = "AT^CMD;;06;13";
inline constexpr std::string_view ReportMapBitZero = "AT^PRG;;10;80#000001";
inline constexpr std::string_view ReportMapAll = "AT^PRG;;10;80#FFFFFF";
inline constexpr std::string_view GeneralSettings = "AT^PRG;;20;00#01;02#0;06#;07#01;08#0;09#0;10#0";

// "AT^PRG;;10;80#R;82#R" with R padded to 6 upper-case hex digits
std::string reportMapWrite(unsigned long value);
// "AT^PRG;;10;81#A;83#A" with A padded to 8
std::string assignMapWrite(unsigned long value);
// "AT^PRG;;21;" followed by empty entries first..last ("00#;01#;…")
std::string clearPidEntries(int first, int last);
} // namespace cmd

// Upper-case hexadecimal, padded with zeros in front and cut to the last n characters.
std::string hexPadded(unsigned long value, std::size_t n);

// A response line split at every ";" with empty fields counted. Reading past the last field
// raises MissingField.
class Fields
{
public:
    explicit Fields(std::string_view line);
    const std::string &operator[](std::size_t index) const;
    std::size_t count() const { return m_fields.size(); }
    bool has(std::size_t index) const { return index < m_fields.size(); }

private:
    std::vector<std::string> m_fields;
};

std::vector<std::string> split(std::string_view text, char separator);

// Hex digits to "0"/"1" characters, least significant bit first, over the last n digits. A
// character that is not a hex digit (or one missing) contributes nothing, so the result shortens.
std::string HexToBits(std::string_view hex, int n);

} // namespace quorvel

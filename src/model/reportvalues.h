// A status report's values, read once where the report is handled: the window's boxes, the plots,
// the recording and quorvelctl's monitor all format this list and never read the report again.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// One value of a report: a report field, or an assign slot named by the field the unit holds in
// it. Texts are UTF-8.
struct ReportValue
{
    enum class Source
    {
        ReportField,
        Small,
        Medium,
        Large
    };
    Source source = Source::ReportField;
    int index = 0;     // the report field 1..24, or the slot number within its size
    std::string key;   // "SPD", "BCK_VOLT", "OBD_0C_rpm", "VAZIO_large_2": unique in the report
    std::string name;  // the older text form's name: "OBD_PID_#1", also unique in the report
    std::string label; // for people: "Velocidade", "RPM do motor"
    std::string raw;   // as the unit sent it
    std::string shown; // as the window's box shows it ("1726 RPM")
    std::optional<double> number; // none where the value is unavailable or is no number
    std::string unit;             // as shown ("km/h", "RPM", "ºC"), "" when none
    bool numeric = false;         // the column holds numbers
    bool decoded = false;         // the number is decoded from a raw OBD value
    bool unavailable = false;     // the unit said it has no value ("FFFFFFFF" in an OBD slot)

    bool operator==(const ReportValue &) const = default;
};

// The enabled report fields in map order, then the enabled slots in the order the unit sends them.
struct ReportValues
{
    std::vector<ReportValue> values;

    bool operator==(const ReportValues &) const = default;
};

} // namespace quorvel

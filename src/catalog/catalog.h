// The field catalogues: report-map fields, the assign-field lists of each model, the OBD PID
// catalogue and the decoding of raw PID values. Plain data and pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::catalog {

// The model with OBD access; compared exactly, case-sensitively.
inline constexpr std::string_view ObdModel = "KV4820";
bool isObdModel(std::string_view model);

struct FieldItem
{
    std::string text;
    int code;
};

// The items of each slot size, in list order, beginning with the empty text (-1) and "VAZIO" (0).
struct FieldLists
{
    std::vector<FieldItem> small;
    std::vector<FieldItem> medium;
    std::vector<FieldItem> large;
};
const FieldLists &fieldListsFor(std::string_view model);

// Report-map fields by position 1..24: the check box caption ("" for 1 and 24), and the name shown
// in the structure text (";REPORT_MAP" … ";ASSIGN_MAP").
std::string_view reportFieldCaption(int position);
std::string_view reportFieldName(int position);
inline constexpr int ReportFieldCount = 24;

// The 100 PID texts: two upper-case hex digits, "-", a description.
const std::vector<std::string> &pidCatalogue();

// Separators of "#,##0.0". Whoever drives the session chooses them: the window a point and a
// space whatever the locale (decoded values stand beside the unit's own numbers, which
// always have a point), quorvelctl the system locale's.
struct NumberFormat
{
    std::string decimal = ".";
    std::string group = ",";
};
std::string formatNumber(double value, const NumberFormat &format); // "#,##0.0"

// A raw OBD slot value decoded to a number, with its unit as shown ("RPM", "km/h", "%", "ºC",
// "km", "kPa" …; "" for a count) and as a name part ("rpm", "kmh", "pct", "C", "km", "kPa" …).
// None for "FFFFFFFF" (in either case) and for a code that has no formula.
struct PidValue
{
    double number;
    std::string_view unit;
    std::string_view unitKey;
};
std::optional<PidValue> pidValue(std::string_view pidCode, std::string_view raw);

// The PID entry (1 to 10) that an assign slot's field "OBD_PID_#N" reads, or 0 for any other field.
int pidEntryOf(std::string_view field);

// Whether the PID has a standard formula; one without (bit maps, status words, enumerations) is
// shown as the unit sends it.
bool hasPidFormula(std::string_view pidCode);

// "FFFFFFFF", in either case: the unit has no value for the slot.
bool isUnavailablePidValue(std::string_view raw);

// The text to show for a raw OBD slot value (8 hex digits, bytes A B C D) of the PID whose code
// is given ("0C", "A6" …), with its unit. "FFFFFFFF" (in either case), an unknown code and a
// PID with no formula give raw back.
std::string decodePidValue(std::string_view pidCode, std::string_view raw,
                           const NumberFormat &format);

} // namespace quorvel::catalog

// The window model: every control of the main window as plain data, addressed by name and index.
// The dialogue reads and writes it; the Qt window only renders a published copy of it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/errors.h"

namespace quorvel {

// Background colours as the window has always stored them: 24-bit blue-green-red values.
namespace colour {
inline constexpr std::uint32_t Red = 255;          // 0x0000FF
inline constexpr std::uint32_t Green = 0xFF00;     // 65280
inline constexpr std::uint32_t DarkGreen = 0x8000; // 32768
inline constexpr std::uint32_t ButtonFace = 0x8000000F;
inline constexpr std::uint32_t Window = 0x80000005;
} // namespace colour

struct TextBox
{
    std::string text;
    bool enabled = true;
    std::uint32_t backColor = colour::Window;
    bool operator==(const TextBox &) const = default;
};

struct Label
{
    std::string caption;
    bool operator==(const Label &) const = default;
};

struct Button
{
    std::string caption;
    bool enabled = true;
    bool operator==(const Button &) const = default;
};

struct CheckBox
{
    std::string caption;
    int value = 0; // 0 clear, 1 ticked, 2 grey
    std::string tag;
    bool enabled = true;
    bool operator==(const CheckBox &) const = default;
};

struct ComboItem
{
    std::string text;
    std::int32_t data = 0;
    bool operator==(const ComboItem &) const = default;
};

// A drop-down list whose items carry whole-number data. Its text is the selected item's text, or
// the typed text for an editable list such as the port list.
struct ComboBox
{
    std::vector<ComboItem> items;
    int listIndex = -1;
    bool editable = false;
    std::string editText;
    bool enabled = true;

    // Read on every status report for each slot, so not copied; valid until the box changes.
    const std::string &text() const;
    void clear();
    void addItem(std::string itemText, std::int32_t itemData = 0);
    int listCount() const { return static_cast<int>(items.size()); }
    std::int32_t itemData(int index) const; // raises InvalidIndex outside 0..count-1
    void setListIndex(int index);          // -1 selects nothing; other indexes outside raise
    void setText(std::string typed);        // editable lists only: typed text, no selection
    bool operator==(const ComboBox &) const = default;
};

struct Frame
{
    bool enabled = true;
    std::uint32_t backColor = colour::ButtonFace;
    int borderStyle = 1;
    bool operator==(const Frame &) const = default;
};

// A control array with a fixed index range; any other index is "invalid index".
template <typename Control, int Lo, int Hi> class ControlArray
{
public:
    static constexpr int LBound = Lo;
    static constexpr int UBound = Hi;

    Control &operator()(int index)
    {
        check(index);
        return m_items[static_cast<std::size_t>(index - Lo)];
    }
    const Control &operator()(int index) const
    {
        check(index);
        return m_items[static_cast<std::size_t>(index - Lo)];
    }

private:
    static void check(int index)
    {
        if (index < Lo || index > Hi)
            throw InvalidIndex();
    }
    std::array<Control, Hi - Lo + 1> m_items{};
};

// Where a configuration write stands, for a progress indicator. Not a control of the original
// window; total is 0 when no write runs.
struct WriteProgress
{
    int step = 0;
    int total = 0;
};

// How many the window has of each: report-map fields (boxes 1 to ReportFields; box 0 ticks them
// all), assign slots of each size, OBD PID entries.
inline constexpr int ReportFields = 24;
inline constexpr int SmallSlots = 10;
inline constexpr int MediumSlots = 8;
inline constexpr int LargeSlots = 8;
inline constexpr int PidSlots = 10;

// The assign map: 32 bits, position 1 its lowest bit. Each size of slot takes a run of positions,
// slot 1 first; positions 11 to 15 stand for fields that have no slot, and position 32 carries
// no value.
enum class SlotSize { Small, Medium, Large };
struct AssignRun
{
    SlotSize size;
    int first; // position of slot 1
    int count;
    constexpr int last() const { return first + count - 1; }
};
inline constexpr std::array<AssignRun, 3> AssignMapLayout{{{SlotSize::Small, 1, SmallSlots},
                                                           {SlotSize::Medium, 16, MediumSlots},
                                                           {SlotSize::Large, 24, LargeSlots}}};
constexpr const AssignRun &assignRun(SlotSize size)
{
    return AssignMapLayout[static_cast<std::size_t>(size)];
}
// The size of slot that an assign-map position stands for; none for a field without a slot.
constexpr std::optional<SlotSize> assignSlotAt(int position)
{
    for (const AssignRun &run : AssignMapLayout)
        if (position >= run.first && position <= run.last())
            return run.size;
    return std::nullopt;
}

struct Form
{
    Form(); // every control with its initial caption, text, value and colour

    std::string caption = "Quorvel";
    int width = 0;  // twips, as the resize rule reckons
    int height = 0;

    // Band of device facts
    ComboBox cmbPorta;
    Label Label1;
    Button cmdAbrirPorta;
    Button cmdVerificarPortas;
    TextBox Led1;
    TextBox Led2;
    ControlArray<TextBox, 0, 4> txtDevice;
    int txtDeviceWidth3 = 0;
    int txtDeviceWidth4 = 0;
    Label Label2, ESN, Label13, Label3, Label4;
    CheckBox chkLog;
    Label Label7, Label8;

    // Timer1: interval and tag; whether it runs is the poll timer's own state
    struct
    {
        int interval = 2000;
        std::string tag;
    } Timer1;

    // Frame1: report map
    Frame Frame1;
    ControlArray<CheckBox, 0, ReportFields> chkSTTP;
    ControlArray<TextBox, 1, ReportFields> txtSTTP;
    Label Label5, Label6;

    // Frame2: assign slots
    Frame Frame2;
    ControlArray<ComboBox, 1, SmallSlots> cmbSmall;
    ControlArray<TextBox, 1, SmallSlots> txtSmall;
    ControlArray<ComboBox, 1, MediumSlots> cmbMedium;
    ControlArray<TextBox, 1, MediumSlots> txtMedium;
    ControlArray<ComboBox, 1, LargeSlots> cmbLarge;
    ControlArray<TextBox, 1, LargeSlots> txtLarge;
    Label Label9, Label10, Label11;

    // Frame3: OBD PIDs
    Frame Frame3;
    ControlArray<ComboBox, 1, PidSlots> cmbOBDPid;
    ControlArray<Label, 1, PidSlots> lblPID;
    Label Label12;
    Button cmdReler;

    // Frame4: actions
    Frame Frame4;
    Button cmdReboot;
    Frame frmConfig;
    Button cmdConfigurar;
    Button cmdCancelar; // stops a write at its next step

    // Not part of the original window: a note that the traffic log cannot be written, a note on
    // the line that stays visible (a lost line, a cut line, a correction made), and the progress
    // of a configuration write.
    std::string logNote;
    std::string statusNote;
    // What is happening, in plain words, always shown; and where the traffic log is written.
    std::string stateText;
    std::string logWhere;
    WriteProgress progress;
};

} // namespace quorvel

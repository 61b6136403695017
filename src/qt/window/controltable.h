// The window's controls, each bound once: its name, the window-model member it shows and the
// session routine a technician's action on it runs. Control arrays are one row with their range.
#pragma once

#include <QString>

#include <functional>
#include <variant>
#include <vector>

#include "model/form.h"

namespace quorvel {

class Session;

// The model control a widget shows, whichever kind it is.
using ControlRef = std::variant<const Label *, const TextBox *, const CheckBox *, const Button *,
                                const Frame *, const ComboBox *>;

// The list a drop-down shares with the other slots of its kind, so that it is built once.
enum class SharedList
{
    None,
    Small,
    Medium,
    Large,
    Pid
};

struct ControlRow
{
    const char *name;
    int first = -1; // index range of a control array; -1 for a single control
    int last = -1;
    ControlRef (*read)(const Form &form, int index);
    // A click (check boxes: the new value; lists: the chosen index). None where the window
    // decides itself what an action does.
    std::function<void(Session &, int index, int value)> act;
    SharedList list = SharedList::None;

    bool isArray() const { return first >= 0; }
};

const std::vector<ControlRow> &controlTable();

// "chkSTTP_3" for an array member, the name alone otherwise.
QString controlName(const ControlRow &row, int index);

} // namespace quorvel

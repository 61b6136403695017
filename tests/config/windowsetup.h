// Window models as the dialogue leaves them before a write: report-map tags set, slot lists
// filled from the model's catalogue, choices selected by their texts.
#pragma once

#include <stdexcept>
#include <string>

#include "model/form.h"
#include "catalog/catalog.h"

namespace quorvel::test {

inline void setReportMapTags(Form &form)
{
    for (int i = 1; i <= 24; ++i)
        form.chkSTTP(i).tag = std::to_string(1L << (i - 1));
}

inline void fillSlotLists(Form &form, std::string_view model)
{
    const catalog::FieldLists &lists = catalog::fieldListsFor(model);
    auto fill = [](ComboBox &combo, const std::vector<catalog::FieldItem> &items) {
        combo.clear();
        for (const catalog::FieldItem &item : items)
            combo.addItem(item.text, item.code);
    };
    for (int i = 1; i <= 10; ++i)
        fill(form.cmbSmall(i), lists.small);
    for (int i = 1; i <= 8; ++i) {
        fill(form.cmbMedium(i), lists.medium);
        fill(form.cmbLarge(i), lists.large);
    }
}

inline void select(ComboBox &combo, const std::string &text)
{
    for (int i = 0; i < combo.listCount(); ++i) {
        if (combo.items[static_cast<std::size_t>(i)].text == text) {
            combo.setListIndex(i);
            return;
        }
    }
    throw std::invalid_argument("no item " + text);
}

// A PID slot offering the given texts, with the first one selected.
inline void setPidSlot(ComboBox &combo, const std::vector<std::string> &texts)
{
    combo.clear();
    for (const std::string &t : texts)
        combo.addItem(t);
    combo.setListIndex(0);
}

} // namespace quorvel::test

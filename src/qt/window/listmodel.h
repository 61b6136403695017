// The items of a drop-down list as a model that several combo boxes can show at once: the slots
// of one size all offer the same list, so a new list is built once, not once per slot.
#pragma once

#include <QAbstractListModel>
#include <QString>

#include <vector>

#include "model/form.h"

namespace quorvel {

class ListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const std::vector<ComboItem> &items() const { return m_items; }
    // One reset for the whole list: each view showing it updates once.
    void setItems(const std::vector<ComboItem> &items);

private:
    std::vector<ComboItem> m_items;
    std::vector<QString> m_texts;
};

} // namespace quorvel

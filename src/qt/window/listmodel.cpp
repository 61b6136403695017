/*
 * Keeps the items with their texts converted once, so data() returns a stored QString for the
 * display and edit roles and the item's data for Qt::UserRole.
 */
#include "qt/window/listmodel.h"

namespace quorvel {

int ListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant ListModel::data(const QModelIndex &index, int role) const
{
    // A row past the end, or any other role, gives an empty QVariant.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_texts[row];
    if (role == Qt::UserRole)
        return m_items[row].data;
    return {};
}

void ListModel::setItems(const std::vector<ComboItem> &items)
{
    beginResetModel();
    m_items = items;
    m_texts.clear();
    m_texts.reserve(items.size());
    for (const ComboItem &item : items)
        m_texts.push_back(QString::fromStdString(item.text));
    endResetModel();
}

} // namespace quorvel

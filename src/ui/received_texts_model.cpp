/*
 * Keeps the received texts in a deque with the newest at row 0 and serves them to views by role.
 * Changes are wrapped in the model's begin and end calls, so attached views stay in step with the
 * rows.
 */
#include "ui/received_texts_model.hpp"

#include "core/page_texts.hpp"

namespace tessaline::ui {

int ReceivedTextsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ReceivedTextsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case TextRole:
        return row.text;
    case AddressRole:
        return row.address;
    case TimeRole:
        return row.time;
    default:
        return {};
    }
}

QHash<int, QByteArray> ReceivedTextsModel::roleNames() const {
    return {{TextRole, "text"}, {AddressRole, "address"}, {TimeRole, "time"}};
}

QString ReceivedTextsModel::text(int row) const {
    return row >= 0 && row < count() ? rows_[static_cast<std::size_t>(row)].text : QString();
}

void ReceivedTextsModel::prepend(const QString& text, const QString& address, const QString& time) {
    beginInsertRows({}, 0, 0);
    rows_.push_front({text, address, time});
    endInsertRows();
    // Each call adds one row, so removing one restores the limit. The insertion is already
    // finished here, so count() includes the new row.
    if (rows_.size() > PageTexts::receivedTextsKept) {
        const int last = count() - 1;
        beginRemoveRows({}, last, last);
        rows_.pop_back();
        endRemoveRows();
    }
    emit countChanged();
}

}  // namespace tessaline::ui

/*
 * Keeps the newest log entries as ready-made display texts and serves them to the view by role.
 * Level and time are turned into text once, in append, so data only hands out stored strings or
 * joins them through line. Rows enter at the back and leave from the front, and each change is
 * wrapped in the matching begin and end calls, which the view needs to keep its row numbers right.
 */
#include "ui/log_list_model.hpp"

#include <QStringList>

namespace tessaline::ui {

int LogListModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children; a list model must answer 0 for a valid parent.
    return parent.isValid() ? 0 : count();
}

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case MessageRole: return row.message;
        case LevelRole: return row.level;
        case TimeRole: return row.time;
        case LineRole: return line(index.row());
        default: return {};
    }
}

QHash<int, QByteArray> LogListModel::roleNames() const {
    return {{MessageRole, "message"}, {LevelRole, "level"}, {TimeRole, "time"}, {LineRole, "line"}};
}

QString LogListModel::lastTime() const { return rows_.empty() ? QString() : rows_.back().time; }

QString LogListModel::line(int row) const {
    if (row < 0 || row >= count()) return {};
    const Row& entry = rows_[static_cast<std::size_t>(row)];
    return "[" + entry.time + "] " + entry.message;
}

QString LogListModel::allLines() const {
    QStringList lines;
    lines.reserve(count());
    for (int row = 0; row < count(); ++row) lines.append(line(row));
    return lines.join('\n');
}

void LogListModel::append(std::vector<LogEntry> entries) {
    if (entries.empty()) return;
    constexpr std::size_t capacity = ActivityLog::capacity;
    // Of a batch larger than the log, only its newest entries would survive.
    const std::size_t skipped = entries.size() > capacity ? entries.size() - capacity : 0;
    const std::size_t incoming = entries.size() - skipped;
    // With a capacity of 100, 90 rows and a batch of 30, overflow is 20: rows 0 to 19 go and the
    // new ones become 70 to 99. A batch of 130 skips its first 30 and replaces all 90 rows.
    const std::size_t overflow = rows_.size() + incoming > capacity ? rows_.size() + incoming - capacity : 0;
    if (overflow > 0) {
        beginRemoveRows({}, 0, static_cast<int>(overflow) - 1);
        rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(overflow));
        endRemoveRows();
    }
    // Taken after the removal, since the insert positions must refer to the shortened list.
    const int first = count();
    beginInsertRows({}, first, first + static_cast<int>(incoming) - 1);
    for (std::size_t i = skipped; i < entries.size(); ++i) {
        LogEntry& entry = entries[i];
        const std::string_view level = toString(entry.level);
        rows_.push_back({QString::fromStdString(entry.message),
                         QString::fromUtf8(level.data(), static_cast<qsizetype>(level.size())),
                         QString::fromStdString(formatClockLocal(entry.timestamp))});
    }
    endInsertRows();
    emit countChanged();
}

void LogListModel::clear() {
    // Clearing an empty list emits nothing, so views are not reset without need.
    if (rows_.empty()) return;
    beginResetModel();
    rows_.clear();
    endResetModel();
    emit countChanged();
}

}  // namespace tessaline::ui

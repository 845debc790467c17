#pragma once

#include <QAbstractListModel>
#include <QString>
#include <deque>
#include <vector>

#include "core/activity_log.hpp"

namespace tessaline::ui {

// The activity log as the window lists it: oldest first, at most as many entries as the core's
// log keeps. Appends arrive in batches, so a burst of requests is one model update.
class LogListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString lastTime READ lastTime NOTIFY countChanged)

public:
    enum Role { MessageRole = Qt::UserRole + 1, LevelRole, TimeRole, LineRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    // The time text of the newest entry ("" when empty).
    QString lastTime() const;
    // Every entry as "[HH:MM:SS] message", joined by one line feed, none after the last.
    Q_INVOKABLE QString allLines() const;
    Q_INVOKABLE QString line(int row) const;

    void append(std::vector<LogEntry> entries);
    void clear();

signals:
    void countChanged();

private:
    struct Row {
        QString message;
        QString level;
        QString time;
    };
    std::deque<Row> rows_;
};

}  // namespace tessaline::ui

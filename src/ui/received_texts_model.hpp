#pragma once

#include <QAbstractListModel>
#include <QString>
#include <deque>

namespace tessaline::ui {

// The texts the pages sent to the PC as the window lists them: the newest first, at most as many
// as the sharing state keeps.
class ReceivedTextsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { TextRole = Qt::UserRole + 1, AddressRole, TimeRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(rows_.size()); }
    Q_INVOKABLE QString text(int row) const;

    void prepend(const QString& text, const QString& address, const QString& time);

signals:
    void countChanged();

private:
    struct Row {
        QString text;
        QString address;
        QString time;
    };
    std::deque<Row> rows_;
};

}  // namespace tessaline::ui

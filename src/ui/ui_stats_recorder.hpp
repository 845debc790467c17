#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <vector>

class QQuickWindow;

namespace tessaline::ui {

class LogListModel;

// For the window benchmark: how responsive the GUI thread stays. A 16 ms timer on the GUI thread
// records how late each tick comes (a busy thread delays it), and every drawn frame is counted.
// write() saves the figures with the log model's final count and newest line as JSON.
class UiStatsRecorder : public QObject {
    Q_OBJECT
public:
    UiStatsRecorder(QQuickWindow& window, const LogListModel& log, QString path);
    // `coreCount` and `coreLast`: the core's log at the same moment, to compare with the model's.
    void write(int coreCount, const QString& coreLast) const;

private:
    void tick();

    const LogListModel& log_;
    QString path_;
    QTimer ticker_;
    QElapsedTimer clock_;
    qint64 lastTick_ = 0;
    std::vector<double> tickIntervals_;
    qint64 frames_ = 0;
};

}  // namespace tessaline::ui

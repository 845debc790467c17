/*
 * Measures the gaps between timer ticks and counts swapped frames from construction on, then
 * writes a summary on request. Samples are kept in arrival order; write() sorts a copy, so it can
 * be called again while recording goes on.
 */
#include "ui/ui_stats_recorder.hpp"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <algorithm>

#include "ui/log_list_model.hpp"

namespace tessaline::ui {

UiStatsRecorder::UiStatsRecorder(QQuickWindow& window, const LogListModel& log, QString path)
    : log_(log), path_(std::move(path)) {
    clock_.start();
    // The signal may come from the render thread. The queued connection moves the count to this
    // object's thread, so a plain integer is enough.
    connect(&window, &QQuickWindow::frameSwapped, this, [this] { ++frames_; }, Qt::QueuedConnection);
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(16);
    connect(&ticker_, &QTimer::timeout, this, &UiStatsRecorder::tick);
    ticker_.start();
}

void UiStatsRecorder::tick() {
    const qint64 now = clock_.nsecsElapsed();
    // The first tick has no predecessor and just sets the start, so "ticks" in the output is the
    // number of intervals, one less than the ticks seen. Nanoseconds become milliseconds:
    // 16,000,000 gives 16.0.
    if (lastTick_ != 0) tickIntervals_.push_back(static_cast<double>(now - lastTick_) / 1e6);
    lastTick_ = now;
}

void UiStatsRecorder::write(int coreCount, const QString& coreLast) const {
    std::vector<double> sorted = tickIntervals_;
    std::sort(sorted.begin(), sorted.end());
    const auto percentile = [&sorted](double p) {
        if (sorted.empty()) return 0.0;
        // The index is cut to a whole number and kept within the last element: 150 samples at 0.99
        // give index 148, and 50 give 49, which is the worst one.
        return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
    };
    QJsonObject stats{{"ticks", static_cast<qint64>(sorted.size())},
                      {"worst_interval_ms", sorted.empty() ? 0.0 : sorted.back()},
                      {"p99_interval_ms", percentile(0.99)},
                      {"frames", frames_},
                      {"log_count", log_.count()},
                      {"log_first", log_.line(0)},
                      {"log_last", log_.line(log_.count() - 1)},
                      {"core_log_count", coreCount},
                      {"core_log_last", coreLast}};
    QFile file(path_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(QJsonDocument(stats).toJson());
}

}  // namespace tessaline::ui

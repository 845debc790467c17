/*
 * Carries changes of the sharing state from the app loop to the view model on the GUI thread. Each
 * crossing is a queued invokeMethod call whose closure owns its data, so the threads share no
 * state and calls arrive in the order they were queued. Log entries are gathered in pendingLog_
 * and sent in batches, either by the timer or ahead of a state change.
 */
#include "ui/state_bridge.hpp"

#include <QMetaObject>
#include <chrono>
#include <iostream>

#include "core/home_screen_state.hpp"
#include "ui/home_screen_view_model.hpp"

namespace tessaline::ui {

namespace {
constexpr auto frameInterval = std::chrono::milliseconds(16);
}

StateBridge::StateBridge(HomeScreenState& state, HomeScreenViewModel& viewModel, bool echoToConsole)
    : state_(state), viewModel_(viewModel), flushTimer_(state.appLoop()), echoToConsole_(echoToConsole) {}

WindowSnapshot StateBridge::snapshot() const { return {state_.snapshot(), editsApplied_}; }

void StateBridge::applyEdit(const std::function<void(HomeScreenState&)>& edit) {
    // Counted before the edit runs, so a snapshot taken during the edit already includes it.
    ++editsApplied_;
    edit(state_);
}

void StateBridge::stateChanged() {
    // Log entries made before this change reach the window before it.
    flushLog();
    QMetaObject::invokeMethod(
        &viewModel_, [model = &viewModel_, copy = snapshot()] { model->applySnapshot(copy); }, Qt::QueuedConnection);
}

void StateBridge::logAppended(const LogEntry& entry) {
    if (echoToConsole_) std::cout << formatForConsole(entry) << '\n';
    pendingLog_.push_back(entry);
    if (pendingLog_.size() > ActivityLog::capacity) pendingLog_.erase(pendingLog_.begin());
    // One armed timer serves the whole batch: 200 entries within 16 ms become one model update,
    // unless a state change flushes them earlier. In that case the timer still fires and finds the
    // list empty or holding newer entries.
    if (flushArmed_) return;
    flushArmed_ = true;
    flushTimer_.expires_after(frameInterval);
    flushTimer_.async_wait([this](const boost::system::error_code& error) {
        if (error) return;
        flushArmed_ = false;
        flushLog();
    });
}

void StateBridge::flushLog() {
    if (echoToConsole_) std::cout.flush();
    if (pendingLog_.empty()) return;
    QMetaObject::invokeMethod(
        &viewModel_,
        [model = &viewModel_, entries = std::move(pendingLog_)]() mutable { model->receiveLogEntries(std::move(entries)); },
        Qt::QueuedConnection);
    // A moved-from vector has no guaranteed content, so this makes sure the next batch starts
    // empty.
    pendingLog_.clear();
}

void StateBridge::logCleared() {
    // Entries still waiting belong to the cleared log; sent later, they would reappear in the
    // emptied list.
    pendingLog_.clear();
    QMetaObject::invokeMethod(&viewModel_, [model = &viewModel_] { model->receiveLogCleared(); }, Qt::QueuedConnection);
}

void StateBridge::notify(const std::string& text, NotificationKind kind) {
    QMetaObject::invokeMethod(
        &viewModel_, [model = &viewModel_, text = QString::fromStdString(text), kind] { model->receiveNotification(text, kind); },
        Qt::QueuedConnection);
}

}  // namespace tessaline::ui

namespace tessaline::ui {

void StateBridge::textReceived(const ReceivedText& received) {
    QMetaObject::invokeMethod(
        &viewModel_,
        [model = &viewModel_, text = QString::fromStdString(received.text), address = QString::fromStdString(received.address),
         time = QString::fromStdString(formatClockLocal(received.received))] { model->receiveText(text, address, time); },
        Qt::QueuedConnection);
}

}  // namespace tessaline::ui

/*
 * Turns state changes, log entries and notices into lambdas that own their data and queues them to
 * the view model. Queued calls to the same receiver run in the order they were posted, so the
 * order of posting here is the order the window sees. Log entries wait in a shared buffer for a
 * timer on the app loop, while a state change empties that buffer first and then sends a whole
 * snapshot.
 */
#include "ui/state_bridge.hpp"

#include <QMetaObject>
#include <chrono>
#include <iostream>

#include "core/device_ip.hpp"
#include "core/home_screen_state.hpp"
#include "ui/home_screen_view_model.hpp"

namespace tessaline::ui {

namespace {
constexpr auto frameInterval = std::chrono::milliseconds(16);
}

StateBridge::StateBridge(HomeScreenState& state, HomeScreenViewModel& viewModel, bool echoToConsole)
    : state_(state), viewModel_(viewModel), flushTimer_(state.appLoop()), echoToConsole_(echoToConsole) {}

HomeScreenSnapshot StateBridge::snapshot() const {
    std::vector<HomeScreenSnapshot::Address> addresses;
    // Without a link interface the list stays empty, even if other addresses are known. Otherwise
    // the link's own address comes first.
    if (state_.linkInterface) {
        addresses.push_back({state_.linkInterface->address, interfaceLabel(*state_.linkInterface)});
        for (const auto& other : state_.otherAddresses) addresses.push_back({other.address, interfaceLabel(other)});
    }
    return {.isRunning = state_.isRunning,
            .ftpLink = state_.ftpLink,
            .httpLink = state_.httpLink,
            .addresses = std::move(addresses),
            .httpNameLink = state_.httpNameLink,
            .devicesConnected = state_.devicesConnected(),
            .showConnectionHint = state_.showConnectionHint,
            .firewallText = state_.firewall.blocked ? state_.firewall.text : std::string(),
            .firewallFix = state_.firewall.fixCommand,
            .firewallCanAllow = state_.firewall.canAllowHere,
            .firewallIsPublicNetwork = state_.firewall.isPublicNetwork,
            .firewallBusy = state_.firewallBusy,
            .config = state_.config,
            .running = state_.running(),
            .editsApplied = editsApplied_};
}

void StateBridge::applyEdit(const std::function<void(HomeScreenState&)>& edit) {
    // Counted before the edit runs, so a snapshot taken from within the edit already includes it:
    // after four edits, one taken during the fifth carries 5.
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
    // Holds no more than the log's capacity between flushes; the oldest waiting entry gives way.
    if (pendingLog_.size() > ActivityLog::capacity) pendingLog_.erase(pendingLog_.begin());
    if (flushArmed_) return;
    // One wait serves a whole batch: entries that arrive while it is armed only join the buffer.
    flushArmed_ = true;
    flushTimer_.expires_after(frameInterval);
    flushTimer_.async_wait([this](const boost::system::error_code& error) {
        // Destroying the timer cancels the wait with an error. Returning before any member is
        // touched matters because the bridge may be gone by then.
        if (error) return;
        flushArmed_ = false;
        flushLog();
    });
}

void StateBridge::flushLog() {
    if (echoToConsole_) std::cout.flush();
    // A state change can flush while the timer is still armed; the timer then finds nothing here
    // and posts no empty update.
    if (pendingLog_.empty()) return;
    QMetaObject::invokeMethod(
        &viewModel_,
        [model = &viewModel_, entries = std::move(pendingLog_)]() mutable { model->receiveLogEntries(std::move(entries)); },
        Qt::QueuedConnection);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before reuse.
    pendingLog_.clear();
}

void StateBridge::logCleared() {
    // These entries predate the clearing; sent later, they would reappear in the emptied list.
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
    // The strings and the clock text are made here, because `received` is a reference and the
    // lambda runs after this call has returned.
    QMetaObject::invokeMethod(
        &viewModel_,
        [model = &viewModel_, text = QString::fromStdString(received.text), address = QString::fromStdString(received.address),
         time = QString::fromStdString(formatClockLocal(received.received))] { model->receiveText(text, address, time); },
        Qt::QueuedConnection);
}

}  // namespace tessaline::ui

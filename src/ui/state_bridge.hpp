#pragma once

#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <vector>

#include "core/home_screen_state.hpp"
#include "ui/home_screen_snapshot.hpp"

namespace tessaline::ui {

class HomeScreenViewModel;

// The window's observer of the sharing state. Its callbacks run on the app loop: it copies what
// they carry there and queues the copies onto the GUI thread. Log entries are gathered and sent
// at most once per frame, so a burst of requests is a handful of updates, not one per request.
class StateBridge : public HomeScreenObserver {
public:
    // With `echoToConsole`, log entries also go to standard output as the terminal shows them.
    StateBridge(HomeScreenState& state, HomeScreenViewModel& viewModel, bool echoToConsole);

    WindowSnapshot snapshot() const;
    // Runs one of the window's edits on the app loop; the next snapshot counts it.
    void applyEdit(const std::function<void(HomeScreenState&)>& edit);
    // Sends what is gathered at once (also at shutdown, so nothing is held back).
    void flushLog();

    void stateChanged() override;
    void logAppended(const LogEntry& entry) override;
    void logCleared() override;
    void notify(const std::string& text, NotificationKind kind) override;
    void textReceived(const ReceivedText& received) override;

private:
    HomeScreenState& state_;
    HomeScreenViewModel& viewModel_;
    std::uint64_t editsApplied_ = 0;
    std::vector<LogEntry> pendingLog_;
    boost::asio::steady_timer flushTimer_;
    bool flushArmed_ = false;
    bool echoToConsole_;
};

}  // namespace tessaline::ui

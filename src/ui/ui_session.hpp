#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/home_screen_state.hpp"
#include "ui/home_screen_view_model.hpp"
#include "os/port_reclaimer.hpp"

namespace tessaline::ui {

class StateBridge;

// The sharing state on its app loop thread, and the view model the window binds to, wired
// together. Made and ended on the GUI thread:
//   construct (configure `state()` here) -> startLoop() -> ... -> shutdown() -> destroy.
// shutdown() runs the stop sequence, ends the app loop, joins its thread and detaches the
// observer; the state itself goes with this object.
class UiSession {
public:
    // With `echoLogToConsole`, the activity log also goes to standard output.
    explicit UiSession(SharingConfig config, bool echoLogToConsole = false,
                       std::unique_ptr<os::PortReclaimer> portReclaimer = os::PortReclaimer::create());
    ~UiSession();
    UiSession(const UiSession&) = delete;
    UiSession& operator=(const UiSession&) = delete;

    boost::asio::io_context& appLoop() { return appLoop_; }
    // Only before startLoop(), or from work running on the app loop.
    HomeScreenState& state() { return *state_; }
    HomeScreenViewModel& viewModel() { return *viewModel_; }

    // Shows the state as configured so far and starts the app loop's thread.
    void startLoop();
    // Runs `work` on the app loop.
    void post(std::function<void(HomeScreenState&)> work);
    void shutdown();

private:
    boost::asio::io_context appLoop_{1};
    std::unique_ptr<HomeScreenState> state_;
    std::unique_ptr<HomeScreenViewModel> viewModel_;
    std::unique_ptr<StateBridge> bridge_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> keepRunning_;
    std::thread loopThread_;
};

}  // namespace tessaline::ui

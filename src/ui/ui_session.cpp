/*
 * Wires the sharing state, the view model and the bridge between them, and carries work from the
 * view model to the app loop by posting it. Edits go through the bridge, which counts them for the
 * next snapshot; other work gets the state directly. The first snapshot and the observer are set
 * before the loop's thread starts, and the stop sequence runs on that thread until it ends itself.
 */
#include "ui/ui_session.hpp"

#include <boost/asio/post.hpp>

#include "ui/state_bridge.hpp"

namespace tessaline::ui {

namespace asio = boost::asio;

UiSession::UiSession(SharingConfig config, bool echoLogToConsole, std::unique_ptr<os::PortReclaimer> portReclaimer)
    : state_(std::make_unique<HomeScreenState>(appLoop_, std::move(config), std::move(portReclaimer))) {
    viewModel_ = std::make_unique<HomeScreenViewModel>(
        [this](std::function<void(HomeScreenState&)> work, bool isEdit) {
            asio::post(appLoop_, [this, work = std::move(work), isEdit] {
                if (isEdit)
                    bridge_->applyEdit(work);
                else
                    work(*state_);
            });
        });
    bridge_ = std::make_unique<StateBridge>(*state_, *viewModel_, echoLogToConsole);
}

UiSession::~UiSession() {
    shutdown();
    // The app loop's handlers (timers, sockets) go before the state they point into.
    bridge_.reset();
    state_.reset();
}

void UiSession::startLoop() {
    if (loopThread_.joinable()) return;
    viewModel_->applySnapshot(bridge_->snapshot());
    state_->setObserver(bridge_.get());
    // Without this guard run() would return as soon as the loop had nothing left to do.
    keepRunning_.emplace(appLoop_.get_executor());
    loopThread_ = std::thread([this] { appLoop_.run(); });
}

void UiSession::post(std::function<void(HomeScreenState&)> work) {
    asio::post(appLoop_, [this, work = std::move(work)] { work(*state_); });
}

void UiSession::shutdown() {
    if (!loopThread_.joinable()) return;
    asio::post(appLoop_, [this] {
        state_->stopServers([this] {
            bridge_->flushLog();
            keepRunning_.reset();
            appLoop_.stop();
        });
    });
    loopThread_.join();
    // After the join no other thread runs the loop, so the observer can be detached from here.
    state_->setObserver(nullptr);
}

}  // namespace tessaline::ui

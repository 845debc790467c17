#pragma once
// The real window over a real sharing session, as the window tests open it: the session runs the
// core on its own loop, the window is the program's own Main.qml, and the tests drive it through
// WindowDriver.
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTest>
#include <functional>
#include <future>
#include <memory>

#include "core/home_screen_state.hpp"
#include "ui/home_screen_view_model.hpp"
#include "ui/ui_registration.hpp"
#include "ui/ui_session.hpp"
#include "window_driver.hpp"
#include "../unit/free_port.hpp"

class WindowSession {
public:
    // How long the window may take to show, and the servers to start or stop: a ceiling that costs
    // nothing when they are quick, wide enough for a sanitizer build on a machine whose every core
    // is busy with tests beside it.
    static constexpr int readyWithinMs = 60000;

    // Where screenshots are kept: TESSALINE_ARTIFACTS, or a folder in the temporary directory.
    static QString artifactsFolder() {
        const QString folder = qEnvironmentVariable("TESSALINE_ARTIFACTS", QDir::temp().filePath("tessaline-window"));
        QDir().mkpath(folder);
        return folder;
    }

    // Sharing `folder` with the tests' password: HTTP on any free port, FTP on one free now.
    static tessaline::SharingConfig configFor(const QString& folder) {
        tessaline::SharingConfig config;
        config.password = "Ab3x";
        config.httpPort = 0;
        config.ftpPort = freePort();
        config.sharedDirectory = folder.toStdString();
        return config;
    }

    // Starts the session with `config`, runs `beforeWindow` on its loop, then loads the window and
    // waits until it is shown. False when the window did not come up.
    bool open(tessaline::SharingConfig config, std::function<void(tessaline::HomeScreenState&)> beforeWindow = {}) {
        session_ = std::make_unique<tessaline::ui::UiSession>(std::move(config));
        session_->startLoop();
        if (beforeWindow) session_->post(std::move(beforeWindow));
        engine_ = std::make_unique<QQmlApplicationEngine>();
        tessaline::ui::registerUi(*engine_, model());
        engine_->load(QUrl("qrc:/ui/Main.qml"));
        if (engine_->rootObjects().isEmpty()) return false;
        window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().first());
        if (!window_ || !QTest::qWaitForWindowExposed(window_, readyWithinMs)) return false;
        driver_ = WindowDriver(window_, artifactsFolder());
        return true;
    }

    // Starts sharing from the window's model; true once both servers run with their ports known.
    bool startSharing() {
        model().startServers();
        return QTest::qWaitFor([this] { return model().isRunning() && !model().ftpLink().isEmpty() && httpPort().toInt() > 0; },
                               readyWithinMs);
    }

    void close() {
        engine_.reset();
        window_ = nullptr;
        if (session_) session_->shutdown();
        session_.reset();
    }

    tessaline::ui::HomeScreenViewModel& model() { return session_->viewModel(); }
    QQuickWindow* window() const { return window_; }
    const WindowDriver& driver() const { return driver_; }
    QQuickItem* item(const QString& name) const { return driver_.item(name); }
    QString httpPort() { return model().httpLink().section(':', -1); }

    // `read` run on the session's loop, where the core state lives; its result.
    template <typename Result>
    Result onAppLoop(std::function<Result(tessaline::HomeScreenState&)> read) {
        std::promise<Result> result;
        auto future = result.get_future();
        session_->post([&](tessaline::HomeScreenState& state) { result.set_value(read(state)); });
        return future.get();
    }

    // The core's activity log, a line per entry.
    QString coreLog() {
        return onAppLoop<QString>([](tessaline::HomeScreenState& state) {
            QString all;
            for (const auto& entry : state.log().entries()) all += QString::fromStdString(entry.message) + '\n';
            return all;
        });
    }

    void post(std::function<void(tessaline::HomeScreenState&)> work) { session_->post(std::move(work)); }

private:
    std::unique_ptr<tessaline::ui::UiSession> session_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QQuickWindow* window_ = nullptr;
    WindowDriver driver_;
};

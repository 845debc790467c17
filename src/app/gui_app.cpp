#include "app/gui_app.hpp"
#include "app/thumbnails.hpp"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <future>
#include <memory>
#include <string>

#include "app/shared_folder.hpp"
#include "core/settings.hpp"
#include "ui/log_list_model.hpp"
#include "ui/ui_registration.hpp"
#include "ui/ui_stats_recorder.hpp"
#include "ui/ui_session.hpp"
#include "os/single_instance.hpp"
#ifdef _WIN32
#include <windows.h>

#include "ui/windows_copydata_filter.hpp"
#endif

namespace tessaline {

std::optional<int> runGui(const CommandLine& commandLine, int argc, char** argv) {
    const auto instance = os::SingleInstance::create();
    if (!instance->claim()) {
        // Another instance runs: it takes over the folder, and this launch is done.
        if (commandLine.folder) instance->sendToExistingInstance(absoluteFolder(*commandLine.folder));
        return 0;
    }

    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));

    // The activity log also goes to the terminal the program was started from.
    SharingConfig config = initialConfig(commandLine, loadDefaultPassword());
    for (std::string& name : loadAllowedHosts()) config.allowedHosts.push_back(std::move(name));
    // The profile folder is shown until a folder from the command line arrives; nothing starts
    // without one until the user presses Start.
    config.sharedDirectory = profileFolder();
    ui::UiSession session(std::move(config), true);
    HomeScreenState& state = session.state();
    session.post([&commandLine](HomeScreenState& s) { provideThumbnails(commandLine, s); });
    const auto noHandoff =
        instance->listen(session.appLoop(), [&state](std::string path) { state.receivePath(std::move(path)); });
    if (noHandoff)
        session.post([why = *noHandoff](HomeScreenState& s) {
            s.addLog("Cannot receive folders from later launches: " + why, LogLevel::error);
        });
    // The listener lives on the app loop: it goes once the loop has ended, before the loop does.
    const std::unique_ptr<os::SingleInstance, void (*)(os::SingleInstance*)> listening(
        instance.get(), [](os::SingleInstance* listener) { listener->stopListening(); });

    QQmlApplicationEngine engine;
    ui::registerUi(engine, session.viewModel());
    engine.load(QUrl(QStringLiteral("qrc:/ui/Main.qml")));
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) {
        std::cerr << "tessaline: the window could not be loaded\n";
        return 1;
    }

#ifdef _WIN32
    // A second launch may find this window rather than the hidden receiver: both take the path.
    ui::WindowsCopyDataFilter copyData(
        [&session](std::string path) { session.post([path](HomeScreenState& s) { s.receivePath(path); }); });
    app.installNativeEventFilter(&copyData);
#endif

    if (commandLine.folder) {
        // Shared once the window has shown its first frame.
        // frameSwapped comes from the render thread: several may be queued before the first is
        // handled, and only the first may share the folder.
        auto firstFrame = std::make_shared<QMetaObject::Connection>();
        *firstFrame = QObject::connect(
            window, &QQuickWindow::frameSwapped, &app,
            [firstFrame, &session, path = absoluteFolder(*commandLine.folder)] {
                if (!*firstFrame) return;
                QObject::disconnect(*firstFrame);
                *firstFrame = {};
                session.post([path](HomeScreenState& s) { s.receivePath(path); });
            },
            Qt::QueuedConnection);
    }

    // Without a graphics driver that Qt can use the scene graph reports it here (unheard, Qt
    // would abort): the window goes, and the caller may go on without it.
    bool drawingFailed = false;
    QObject::connect(
        window, &QQuickWindow::sceneGraphError, &app,
        [&drawingFailed, &app](QQuickWindow::SceneGraphError, const QString& message) {
            std::cerr << "tessaline: the window cannot be drawn: " << message.toStdString() << '\n';
            drawingFailed = true;
            app.quit();
        },
        Qt::QueuedConnection);

    // SIGINT and SIGTERM close the window, as the user would.
    boost::asio::signal_set stopSignals(session.appLoop(), SIGINT, SIGTERM);
    stopSignals.async_wait([window](const boost::system::error_code& error, int) {
        if (!error) QMetaObject::invokeMethod(window, &QQuickWindow::close, Qt::QueuedConnection);
    });

    // For the window benchmark: GUI thread timings, written when the window closes.
    std::unique_ptr<ui::UiStatsRecorder> stats;
    if (const QString statsPath = qEnvironmentVariable("TESSALINE_UI_STATS"); !statsPath.isEmpty()) {
        session.viewModel().selectPage(2);  // the busiest page under load: the Server Log
        stats = std::make_unique<ui::UiStatsRecorder>(
            *window, *qobject_cast<ui::LogListModel*>(session.viewModel().log()), statsPath);
    }

    session.startLoop();
    app.exec();
    if (stats) {
        std::promise<std::pair<int, std::string>> core;
        auto coreLog = core.get_future();
        session.post([&core](HomeScreenState& s) {
            const auto& entries = s.log().entries();
            core.set_value({static_cast<int>(entries.size()),
                            entries.empty() ? std::string()
                                            : "[" + formatClockLocal(entries.back().timestamp) + "] " + entries.back().message});
        });
        const auto [count, last] = coreLog.get();
        stats->write(count, QString::fromStdString(last));
    }
    session.shutdown();
    std::cout.flush();
    if (drawingFailed) return std::nullopt;
    return 0;
}

}  // namespace tessaline

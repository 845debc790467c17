// Qt Quick Test runner for the window's pages: the real sharing state on its app loop thread,
// the real view model and QML, under the offscreen platform.
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QtQuickTest>
#include <future>
#include <memory>

#include "../unit/free_port.hpp"
#include "ui/setting_values.hpp"
#include "ui/ui_registration.hpp"
#include "ui/ui_session.hpp"

using tessaline::HomeScreenState;

// What the tests read and arrange behind the window's back: the state as the app loop holds it.
class TestSupport : public QObject {
    Q_OBJECT
public:
    explicit TestSupport(tessaline::ui::UiSession& session) : session_(session) {}

    // A value of the state, read on the app loop.
    Q_INVOKABLE QVariant stored(const QString& field) {
        return onAppLoop<QVariant>([field](HomeScreenState& state) -> QVariant {
            const tessaline::HomeScreenSnapshot shown = state.snapshot();
            if (const QVariantMap settings = tessaline::ui::settingValues(shown.config); settings.contains(field))
                return settings.value(field);
            if (field == "isRunning") return shown.isRunning;
            if (field == "ftpLink") return QString::fromStdString(shown.ftpLink);
            if (field == "logCount") return static_cast<int>(state.log().entries().size());
            return {};
        });
    }
    Q_INVOKABLE void addLog(const QString& message) {
        onAppLoop<int>([message](HomeScreenState& state) {
            state.addLog(message.toStdString(), tessaline::LogLevel::info);
            return 0;
        });
    }
    // `count` entries "<prefix> 1" ... "<prefix> count" at `level`, added on the app loop.
    Q_INVOKABLE void addLogs(const QString& prefix, int count, const QString& level) {
        onAppLoop<int>([prefix, count, level](HomeScreenState& state) {
            const auto severity = level == "error"     ? tessaline::LogLevel::error
                                  : level == "success" ? tessaline::LogLevel::success
                                                       : tessaline::LogLevel::info;
            for (int i = 1; i <= count; ++i) state.addLog((prefix + " " + QString::number(i)).toStdString(), severity);
            return 0;
        });
    }
    Q_INVOKABLE void clearLog() {
        onAppLoop<int>([](HomeScreenState& state) {
            state.clearLog();
            return 0;
        });
    }
    // The core's log as "[HH:MM:SS] message" lines joined by line feeds.
    Q_INVOKABLE QString coreLines() {
        return onAppLoop<QString>([](HomeScreenState& state) {
            QStringList lines;
            for (const auto& entry : state.log().entries())
                lines.append(QString::fromStdString("[" + tessaline::formatClockLocal(entry.timestamp) + "] " + entry.message));
            return lines.join('\n');
        });
    }
    // An entry with a fixed time (seconds since the epoch), straight into the window's log.
    Q_INVOKABLE void showEntryAt(qint64 epochSeconds, const QString& message) {
        session_.viewModel().receiveLogEntries(
            {tessaline::LogEntry{message.toStdString(), tessaline::LogLevel::info,
                                 tessaline::SystemTime{std::chrono::seconds(epochSeconds)}}});
    }
    // Files under the user's data folder (where the folder menu entries go), relative to it.
    Q_INVOKABLE QStringList dataFiles() const {
        QStringList files;
        const QDir data(QDir(home_.path()).filePath(".local/share"));
        QDirIterator it(data.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) files.append(data.relativeFilePath(it.next()));
        files.sort();
        return files;
    }
    // Holds a TCP port on all IPv4 interfaces, as another program would, until released.
    Q_INVOKABLE int occupyPort() {
        auto* holder = new QTcpServer(this);
        holder->listen(QHostAddress::AnyIPv4, 0);
        held_.append(holder);
        return holder->serverPort();
    }
    Q_INVOKABLE void releasePorts() {
        qDeleteAll(held_);
        held_.clear();
    }
    Q_INVOKABLE void setHttpPort(int port) {
        onAppLoop<int>([port](HomeScreenState& state) {
            state.arrangeConfig(
                [port](tessaline::SharingConfig& config) { config.httpPort = static_cast<unsigned short>(port); });
            return 0;
        });
    }
    // A file where the user's data folder should be: writing the menu entries must fail.
    Q_INVOKABLE void blockDataFolder(bool blocked) {
        const QString path = QDir(home_.path()).filePath(".local");
        if (blocked) {
            QDir(path).removeRecursively();
            QFile file(path);
            file.open(QIODevice::WriteOnly);
        } else {
            QFile::remove(path);
        }
    }
    Q_INVOKABLE void setSharedDirectory(const QString& path) {
        onAppLoop<int>([path](HomeScreenState& state) {
            state.arrangeConfig([&path](tessaline::SharingConfig& config) {
                if (path.isEmpty())
                    config.sharedDirectory.reset();
                else
                    config.sharedDirectory = path.toStdString();
            });
            return 0;
        });
    }
    Q_INVOKABLE QString sharedFolder() const { return folder_.path(); }
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE void setClipboardText(const QString& text) const { QGuiApplication::clipboard()->setText(text); }
    Q_INVOKABLE int freePort() const { return ::freePort(); }

private:
    template <typename T>
    T onAppLoop(std::function<T(HomeScreenState&)> work) {
        auto done = std::make_shared<std::promise<T>>();
        auto result = done->get_future();
        session_.post([work, done](HomeScreenState& state) { done->set_value(work(state)); });
        return result.get();
    }

    tessaline::ui::UiSession& session_;
    QTemporaryDir folder_;
    QTemporaryDir home_;
    QList<QTcpServer*> held_;

public:
    QString home() const { return home_.path(); }
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        tessaline::SharingConfig config;
        config.password = "Ab3x";
        config.httpPort = 0;  // any free port: tests run side by side
        session_ = std::make_unique<tessaline::ui::UiSession>(std::move(config));
        support_ = std::make_unique<TestSupport>(*session_);
        // The folder menu entries the Settings page writes land in a home of the test's own.
        qputenv("HOME", support_->home().toUtf8());
        qunsetenv("XDG_DATA_HOME");
        session_->state().arrangeConfig([folder = support_->sharedFolder().toStdString()](tessaline::SharingConfig& config) {
            config.sharedDirectory = folder;
        });
        session_->startLoop();
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        tessaline::ui::registerUi(*engine, session_->viewModel());
        engine->rootContext()->setContextProperty("testSupport", support_.get());
    }
    void cleanupTestCase() {
        session_->shutdown();
        support_.reset();
        session_.reset();
    }

private:
    std::unique_ptr<tessaline::ui::UiSession> session_;
    std::unique_ptr<TestSupport> support_;
};

QUICK_TEST_MAIN_WITH_SETUP(tessaline_ui, Setup)

#include "quick_test_main.moc"

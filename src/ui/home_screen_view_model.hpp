#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/activity_log.hpp"
#include "core/notification_kind.hpp"
#include "ui/home_screen_snapshot.hpp"
#include "ui/setting_values.hpp"

namespace tessaline {
class HomeScreenState;
}

namespace tessaline::ui {

class LogListModel;
class ReceivedTextsModel;

// Runs a piece of work on the app loop, where the sharing state lives. `isEdit` marks the
// window's configuration edits, which the view model counts (see applySnapshot).
using AppLoopPoster = std::function<void(std::function<void(HomeScreenState&)> work, bool isEdit)>;

// What the window binds to: the sharing state as last copied from the app loop, the page
// selection, and the user's intents, each posted to the app loop. Lives on the GUI thread.
class HomeScreenViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY stateChanged)
    Q_PROPERTY(QString ftpLink READ ftpLink NOTIFY stateChanged)
    Q_PROPERTY(QString httpLink READ httpLink NOTIFY stateChanged)
    Q_PROPERTY(QString linkAddressText READ linkAddressText NOTIFY stateChanged)
    Q_PROPERTY(QVariantList addressChoices READ addressChoices NOTIFY stateChanged)
    Q_PROPERTY(QString httpNameLink READ httpNameLink NOTIFY stateChanged)
    Q_PROPERTY(int devicesConnected READ devicesConnected NOTIFY stateChanged)
    Q_PROPERTY(bool showConnectionHint READ showConnectionHint NOTIFY stateChanged)
    Q_PROPERTY(QString firewallText READ firewallText NOTIFY stateChanged)
    Q_PROPERTY(QString firewallFix READ firewallFix NOTIFY stateChanged)
    Q_PROPERTY(bool firewallCanAllow READ firewallCanAllow NOTIFY stateChanged)
    Q_PROPERTY(bool firewallIsPublicNetwork READ firewallIsPublicNetwork NOTIFY stateChanged)
    Q_PROPERTY(bool firewallBusy READ firewallBusy NOTIFY stateChanged)
    Q_PROPERTY(qint64 ftpPort READ ftpPort NOTIFY stateChanged)
    Q_PROPERTY(QString username READ username NOTIFY stateChanged)
    Q_PROPERTY(QString password READ password NOTIFY stateChanged)
    Q_PROPERTY(bool allowAnonymous READ allowAnonymous NOTIFY stateChanged)
    Q_PROPERTY(bool allowUploads READ allowUploads NOTIFY stateChanged)
    Q_PROPERTY(bool allowChanges READ allowChanges NOTIFY stateChanged)
    Q_PROPERTY(bool hasSharedDirectory READ hasSharedDirectory NOTIFY stateChanged)
    Q_PROPERTY(QString sharedDirectory READ sharedDirectory NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap settings READ settings NOTIFY stateChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE selectPage NOTIFY selectedIndexChanged)
    Q_PROPERTY(int shownPage READ shownPage NOTIFY selectedIndexChanged)
    Q_PROPERTY(QObject* log READ log CONSTANT)
    Q_PROPERTY(QObject* receivedTexts READ receivedTexts CONSTANT)
    Q_PROPERTY(bool autoScroll READ autoScroll WRITE setAutoScroll NOTIFY autoScrollChanged)

public:
    HomeScreenViewModel(AppLoopPoster post, QObject* parent = nullptr);
    ~HomeScreenViewModel() override;

    // The pages of the sidebar, in its order.
    enum Page { HomePage = 0, SettingsPage = 1, ServerLogPage = 2 };
    Q_ENUM(Page)

    bool isRunning() const { return shown_.isRunning; }
    QString ftpLink() const { return QString::fromStdString(shown_.ftpLink); }
    QString httpLink() const { return QString::fromStdString(shown_.httpLink); }
    // "192.168.1.20 · Wi-Fi": the address the links use and its interface; empty without one.
    QString linkAddressText() const;
    // Every usable address as {address, text}, the one in use first.
    QVariantList addressChoices() const;
    QString httpNameLink() const { return QString::fromStdString(shown_.httpNameLink); }
    int devicesConnected() const { return static_cast<int>(shown_.devicesConnected); }
    bool showConnectionHint() const { return shown_.showConnectionHint; }
    QString firewallText() const { return QString::fromStdString(shown_.firewallText); }
    QString firewallFix() const { return QString::fromStdString(shown_.firewallFix); }
    bool firewallCanAllow() const { return shown_.firewallCanAllow; }
    bool firewallIsPublicNetwork() const { return shown_.firewallIsPublicNetwork; }
    bool firewallBusy() const { return shown_.firewallBusy; }
    qint64 ftpPort() const { return lockedFields().ftpPort; }
    QString username() const { return QString::fromStdString(lockedFields().username); }
    QString password() const { return QString::fromStdString(lockedFields().password); }
    bool allowAnonymous() const { return lockedFields().allowAnonymous; }
    bool allowUploads() const { return shown_.config.allowUploads; }
    bool allowChanges() const { return shown_.config.allowChanges; }
    bool hasSharedDirectory() const { return lockedFields().sharedDirectory.has_value(); }
    QString sharedDirectory() const {
        return QString::fromStdString(lockedFields().sharedDirectory.value_or(std::string()));
    }
    // Every setting of `visitSettings` by its name: while sharing, the kept ones as the servers
    // were started with them.
    QVariantMap settings() const { return settingValues(shown_.config, shown_.running); }
    // The sidebar's selection as set, whatever its value.
    int selectedIndex() const { return selectedIndex_; }
    // The page the window shows for it: Home for a value that names no page.
    int shownPage() const;
    QObject* log() const;
    QObject* receivedTexts() const;
    bool autoScroll() const { return autoScroll_; }
    void setAutoScroll(bool on) {
        if (on == autoScroll_) return;
        autoScroll_ = on;
        emit autoScrollChanged();
    }

    // --- intents of the window ---
    Q_INVOKABLE void startServers();
    Q_INVOKABLE void stopServers();
    // The complete text of a field after each change; empty texts are ignored.
    Q_INVOKABLE void editFtpPort(const QString& text);
    Q_INVOKABLE void editUsername(const QString& text);
    Q_INVOKABLE void editPassword(const QString& text);
    Q_INVOKABLE void setAllowAnonymous(bool allow);
    Q_INVOKABLE void setAllowUploads(bool allow);
    Q_INVOKABLE void setAllowChanges(bool allow);
    // Edits the setting `name` (one of `settings`); a value that does not fit it is ignored.
    Q_INVOKABLE void editSetting(const QString& name, const QVariant& value);
    Q_INVOKABLE void selectPage(int index);
    // The links use this address from now on (one of addressChoices).
    Q_INVOKABLE void useLinkAddress(const QString& address);
    // The firewall card's buttons: "Check again", "Allow on this network", "Open network settings".
    Q_INVOKABLE void checkFirewall();
    Q_INVOKABLE void allowThroughFirewall();
    Q_INVOKABLE void openNetworkSettings();
    // Puts `text` on the clipboard and says so with `confirmation` on a bar of `color`.
    Q_INVOKABLE void copyText(const QString& text, const QString& confirmation, const QColor& color);
    // A link as the window shows it: the password, if any, as one "•" per character.
    Q_INVOKABLE QString shownLink(const QString& link) const;
    Q_INVOKABLE void clearLog();
    // Shows `text` on every open page (and on pages opened later); the window says if it cannot.
    Q_INVOKABLE void sendText(const QString& text);
    Q_INVOKABLE void addContextMenuEntry();
    Q_INVOKABLE void removeContextMenuEntry();

    // --- from the app loop, queued onto the GUI thread ---
    // Configuration fields are taken only once the state has seen every edit sent so far, so a
    // copy made before the latest keystroke never overwrites it.
    void applySnapshot(const WindowSnapshot& snapshot);
    void receiveLogEntries(std::vector<LogEntry> entries);
    void receiveLogCleared();
    void receiveNotification(const QString& text, NotificationKind kind);
    // A text a page sent: into the list, and said on the notification bar.
    void receiveText(const QString& text, const QString& address, const QString& time);
    Q_INVOKABLE void showNotification(const QString& text, const QColor& color);

signals:
    void stateChanged();
    void selectedIndexChanged();
    void autoScrollChanged();
    // The window is drawn anew from the state: fields refill from the stored values.
    void rebuilt();
    // A message for the notification bar, on a colour the window chose.
    void notificationRequested(const QString& text, const QColor& color);
    // A message from the sharing state; the window picks the colour for its kind ("success",
    // "removal" or "error").
    void notified(const QString& text, const QString& kind);

private:
    // The folder, port and login: while sharing, those the servers run with; otherwise as edited.
    const SharingConfig& lockedFields() const { return shown_.running ? *shown_.running : shown_.config; }
    // Applies `change` to the shown configuration at once and posts it to the sharing state.
    void editConfig(std::function<void(SharingConfig&)> change);

    AppLoopPoster post_;
    WindowSnapshot shown_;
    std::uint64_t editsSent_ = 0;
    int selectedIndex_ = 0;
    bool autoScroll_ = true;
    LogListModel* log_;
    ReceivedTextsModel* receivedTexts_;
};

}  // namespace tessaline::ui

#include "ui/home_screen_view_model.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include "core/home_screen_state.hpp"
#include "core/links.hpp"
#include "ui/log_list_model.hpp"
#include "ui/port_text.hpp"

namespace tessaline::ui {

HomeScreenViewModel::HomeScreenViewModel(AppLoopPoster post, QObject* parent)
    : QObject(parent), post_(std::move(post)), log_(new LogListModel(this)) {}

HomeScreenViewModel::~HomeScreenViewModel() = default;

QObject* HomeScreenViewModel::log() const { return log_; }

void HomeScreenViewModel::startServers() {
    post_([](HomeScreenState& state) { state.startServers(); }, false);
}

void HomeScreenViewModel::stopServers() {
    post_([](HomeScreenState& state) { state.stopServers(); }, false);
}

void HomeScreenViewModel::edit(std::function<void(HomeScreenState&)> change) {
    ++editsSent_;
    post_(std::move(change), true);
    emit stateChanged();
    emit rebuilt();
}

void HomeScreenViewModel::editFtpPort(const QString& text) {
    const auto port = portFromFieldText(text.toStdString());
    if (!port) return;
    shown_.ftpPort = *port;
    edit([port = *port](HomeScreenState& state) { state.setFtpPort(port); });
}

void HomeScreenViewModel::editUsername(const QString& text) {
    if (text.isEmpty()) return;
    shown_.username = text.toStdString();
    edit([name = shown_.username](HomeScreenState& state) { state.setUsername(name); });
}

void HomeScreenViewModel::editPassword(const QString& text) {
    if (text.isEmpty()) return;
    shown_.password = text.toStdString();
    edit([secret = shown_.password](HomeScreenState& state) { state.setPassword(secret); });
}

void HomeScreenViewModel::setAllowAnonymous(bool allow) {
    shown_.allowAnonymous = allow;
    edit([allow](HomeScreenState& state) { state.setAllowAnonymous(allow); });
}

void HomeScreenViewModel::selectPage(int index) {
    // Any value is kept; the window shows Home for one that names no page.
    if (index == selectedIndex_) return;
    selectedIndex_ = index;
    emit selectedIndexChanged();
}

void HomeScreenViewModel::copyToClipboard(const QString& text) const {
    QGuiApplication::clipboard()->setText(text);
}

QString HomeScreenViewModel::shownLink(const QString& link) const {
    return QString::fromStdString(dotLinkPassword(link.toStdString()));
}

void HomeScreenViewModel::applySnapshot(const HomeScreenSnapshot& snapshot) {
    const bool editsSeen = snapshot.editsApplied >= editsSent_;
    HomeScreenSnapshot next = snapshot;
    if (!editsSeen) {
        next.ftpPort = shown_.ftpPort;
        next.username = shown_.username;
        next.password = shown_.password;
        next.allowAnonymous = shown_.allowAnonymous;
    }
    next.editsApplied = editsSent_;
    shown_ = std::move(next);
    emit stateChanged();
    emit rebuilt();
}

void HomeScreenViewModel::addContextMenuEntry() {
    post_([](HomeScreenState& state) { state.addContextMenuEntry(); }, false);
}

void HomeScreenViewModel::removeContextMenuEntry() {
    post_([](HomeScreenState& state) { state.removeContextMenuEntry(); }, false);
}

void HomeScreenViewModel::clearLog() {
    post_([](HomeScreenState& state) { state.clearLog(); }, false);
}

void HomeScreenViewModel::receiveLogEntries(std::vector<LogEntry> entries) {
    log_->append(std::move(entries));
    emit rebuilt();
}

void HomeScreenViewModel::receiveLogCleared() {
    log_->clear();
    emit rebuilt();
}

void HomeScreenViewModel::showNotification(const QString& text, const QColor& color) {
    emit notificationRequested(text, color);
}

}  // namespace tessaline::ui

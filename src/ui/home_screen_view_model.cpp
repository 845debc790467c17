/*
 * Turns the window's actions into closures posted to the app loop, and turns what comes back into
 * property changes and signals. Configuration edits change shown_ at once, raise editsSent_ and
 * are posted as edits, which lets applySnapshot tell whether a snapshot already contains them. The
 * other posted intents change nothing here, so their effect appears only with a later call from
 * the app loop. Closures capture their arguments by value, because they can run after the calling
 * method has returned.
 */
#include "ui/home_screen_view_model.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>

#include "core/home_screen_state.hpp"
#include "core/links.hpp"
#include "ui/log_list_model.hpp"
#include "ui/received_texts_model.hpp"
#include "ui/port_text.hpp"

namespace tessaline::ui {

// Both models are children of this object, so QObject's destructor deletes them and the raw
// pointers need no delete.
HomeScreenViewModel::HomeScreenViewModel(AppLoopPoster post, QObject* parent)
    : QObject(parent),
      post_(std::move(post)),
      log_(new LogListModel(this)),
      receivedTexts_(new ReceivedTextsModel(this)) {}

HomeScreenViewModel::~HomeScreenViewModel() = default;

QObject* HomeScreenViewModel::log() const { return log_; }

QObject* HomeScreenViewModel::receivedTexts() const { return receivedTexts_; }

void HomeScreenViewModel::startServers() {
    post_([](HomeScreenState& state) { state.startServers(); }, false);
}

void HomeScreenViewModel::stopServers() {
    post_([](HomeScreenState& state) { state.stopServers(); }, false);
}

// Runs `change` twice: now on the shown copy, so the window answers without waiting, and later on
// the app loop against the state's configuration. It must therefore depend only on what it
// captured. Each rise of editsSent_ needs one post marked as an edit; without it, applySnapshot
// would keep holding back the configuration of later snapshots.
void HomeScreenViewModel::editConfig(std::function<void(SharingConfig&)> change) {
    change(shown_.config);
    ++editsSent_;
    post_([change = std::move(change)](HomeScreenState& state) { state.editConfig(change); }, true);
    emit stateChanged();
    emit rebuilt();
}

void HomeScreenViewModel::editFtpPort(const QString& text) {
    const auto port = portFromFieldText(text.toStdString());
    if (!port) return;
    editConfig([port = *port](SharingConfig& config) { config.ftpPort = port; });
}

void HomeScreenViewModel::editUsername(const QString& text) {
    if (text.isEmpty()) return;
    editConfig([name = text.toStdString()](SharingConfig& config) { config.username = name; });
}

void HomeScreenViewModel::editPassword(const QString& text) {
    if (text.isEmpty()) return;
    editConfig([secret = text.toStdString()](SharingConfig& config) { config.password = secret; });
}

void HomeScreenViewModel::setAllowAnonymous(bool allow) {
    editConfig([allow](SharingConfig& config) { config.allowAnonymous = allow; });
}

void HomeScreenViewModel::editSetting(const QString& name, const QVariant& value) {
    // Tries the value on a copy first, so a rejected one is neither counted nor posted. The posted
    // closure converts again and can ignore the result, because whether a value fits depends only
    // on the name and the value.
    SharingConfig probe = shown_.config;
    if (!setSettingValue(probe, name, value)) return;
    editConfig([name, value](SharingConfig& config) { setSettingValue(config, name, value); });
}

// Does the steps of editConfig by hand because the state takes this switch through its own call;
// the count and the edit mark must stay paired here too.
void HomeScreenViewModel::setAllowUploads(bool allow) {
    shown_.config.allowUploads = allow;
    ++editsSent_;
    post_([allow](HomeScreenState& state) { state.setUploadsAllowed(allow); }, true);
    emit stateChanged();
    emit rebuilt();
}

void HomeScreenViewModel::setAllowChanges(bool allow) {
    shown_.config.allowChanges = allow;
    ++editsSent_;
    post_([allow](HomeScreenState& state) { state.setChangesAllowed(allow); }, true);
    emit stateChanged();
    emit rebuilt();
}

namespace {
QString addressText(const WindowSnapshot::Address& address) {
    return QString::fromStdString(address.address) + QStringLiteral(" \u00b7 ") + QString::fromStdString(address.label);
}
}  // namespace

QString HomeScreenViewModel::linkAddressText() const {
    return shown_.addresses.empty() ? QString() : addressText(shown_.addresses.front());
}

QVariantList HomeScreenViewModel::addressChoices() const {
    QVariantList choices;
    for (const auto& address : shown_.addresses)
        choices.append(QVariantMap{{"address", QString::fromStdString(address.address)}, {"text", addressText(address)}});
    return choices;
}

void HomeScreenViewModel::useLinkAddress(const QString& address) {
    post_([address = address.toStdString()](HomeScreenState& state) { state.useLinkAddress(address); }, false);
}

void HomeScreenViewModel::checkFirewall() {
    post_([](HomeScreenState& state) { state.checkFirewall(); }, false);
}

void HomeScreenViewModel::allowThroughFirewall() {
    post_([](HomeScreenState& state) { state.allowThroughFirewall(); }, false);
}

void HomeScreenViewModel::openNetworkSettings() {
    post_([](HomeScreenState& state) { state.openNetworkSettings(); }, false);
}

void HomeScreenViewModel::selectPage(int index) {
    // Any value is kept; shownPage says what the window shows for it.
    if (index == selectedIndex_) return;
    // Going from 7 to 9 still signals, although shownPage gives 0 for both.
    selectedIndex_ = index;
    emit selectedIndexChanged();
}

int HomeScreenViewModel::shownPage() const {
    return selectedIndex_ >= HomePage && selectedIndex_ <= ServerLogPage ? selectedIndex_ : HomePage;
}

void HomeScreenViewModel::copyText(const QString& text, const QString& confirmation, const QColor& color) {
    QGuiApplication::clipboard()->setText(text);
    emit notificationRequested(confirmation, color);
}

QString HomeScreenViewModel::shownLink(const QString& link) const {
    return QString::fromStdString(dotLinkPassword(link.toStdString()));
}

void HomeScreenViewModel::applySnapshot(const WindowSnapshot& snapshot) {
    WindowSnapshot next = snapshot;
    // Only the configuration is held back: with three edits sent and a snapshot that has seen two,
    // next keeps the shown configuration but takes the links, devices and `running` from the
    // snapshot. A snapshot that has seen all three brings its configuration in.
    if (snapshot.editsApplied < editsSent_) next.config = shown_.config;
    // Replaces the snapshot's count so that it does not by itself make next differ from shown_,
    // unless an edit was sent since the last snapshot.
    next.editsApplied = editsSent_;
    if (next != shown_) {
        shown_ = std::move(next);
        emit stateChanged();
    }
    // Sent even for an equal snapshot, so fields still refill from the stored values.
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

void HomeScreenViewModel::receiveNotification(const QString& text, NotificationKind kind) {
    emit notified(text, QString::fromLatin1(notificationKindName(kind)));
}

void HomeScreenViewModel::sendText(const QString& text) {
    // The closure is mutable so that it can move its own copy of the text out, which makes it good
    // for one run only.
    post_([text = text.toStdString()](HomeScreenState& state) mutable { state.sendTextToPages(std::move(text)); }, false);
}

void HomeScreenViewModel::receiveText(const QString& text, const QString& address, const QString& time) {
    receivedTexts_->prepend(text, address, time);
    emit notified("Text received from " + address, QStringLiteral("success"));
}

void HomeScreenViewModel::showNotification(const QString& text, const QColor& color) {
    emit notificationRequested(text, color);
}

}  // namespace tessaline::ui

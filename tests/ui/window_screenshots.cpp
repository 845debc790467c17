// The real window under a real X server (Xvfb, OpenGL through Mesa): each state rendered to PNG
// as a test artefact, the QR dialog's code decoded back with zbarimg, and an idle window checked
// to draw nothing.
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "ui/app_icon_provider.hpp"
#include "ui/home_screen_view_model.hpp"
#include "ui/log_list_model.hpp"
#include "ui/qr_code_item.hpp"
#include "window_session.hpp"

using tessaline::ui::HomeScreenViewModel;

// Drives one window through its states in turn, with Qt Test calling the private slots in the
// order they are declared. They share that window, its servers and its log, so the order matters:
// the stopped render needs servers that have not started yet, the QR dialog tests read the links
// of the servers started before them, and the flood needs the restart that follows the stop. A
// step acts by a click, a model call or a post to the app loop, then polls with QTRY until the
// window has followed.
class WindowScreenshots : public QObject {
    Q_OBJECT

private:
    WindowSession ui_;
    // Declared after ui_ and so destroyed before it; cleanupTestCase calls close() while the
    // folder still exists.
    QTemporaryDir folder_;

    HomeScreenViewModel& model() { return ui_.model(); }


    QQuickItem* item(const QString& name) { return ui_.item(name); }
    // QVERIFY returns from this helper only: a null or hidden target marks the test failed, but
    // the caller carries on with its next line.
    void click(QQuickItem* target) { QVERIFY(ui_.driver().click(target)); }
    QImage shoot(const QString& name) { return ui_.driver().shoot(name); }
    static QString decodeQr(const QString& png) { return WindowDriver::decodeQr(png); }


private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        const QString shared = QDir(folder_.path()).filePath("Shared");
        QDir().mkpath(shared);
        tessaline::SharingConfig config = WindowSession::configFor(shared);
        // Shown on: the HTTP card says so, and the Settings switches are drawn checked.
        config.allowUploads = true;
        config.allowChanges = true;
        QVERIFY(ui_.open(std::move(config)));
        // A failure in initTestCase skips the other tests, so no pixel or frame check runs on
        // another backend, such as the software one.
        QCOMPARE(ui_.window()->graphicsApi(), QSGRendererInterface::OpenGL);
    }

    void stoppedWindow() {
        const QImage shot = shoot("stopped");
        // Items are placed in logical pixels but the grab is in device pixels: at a ratio of 2,
        // the point (120, 400) is read at (240, 800).
        const qreal ratio = shot.devicePixelRatio();
        // Sidebar on surface, page on background; the footer dot grey while stopped.
        QCOMPARE(shot.pixelColor(QPoint(120, 400) * ratio), QColor("#1E1E1E"));
        QCOMPARE(shot.pixelColor(QPoint(250, 10) * ratio), QColor("#121212"));
        QQuickItem* indicator = item("runningIndicator");
        QVERIFY(indicator);
        const QPointF dot = indicator->mapToScene(QPointF(4, indicator->height() / 2));
        QCOMPARE(shot.pixelColor((dot * ratio).toPoint()), QColor("#9E9E9E"));
    }

    void runningWindowWithLinks() {
        model().startServers();
        // Running alone is not enough for the tests that follow: they need a filled FTP link and
        // an HTTP link with a real port. A link ending in ":0" has none yet, while one ending in
        // ":8080" passes.
        QTRY_VERIFY_WITH_TIMEOUT(model().isRunning() && !model().ftpLink().isEmpty() && !model().httpLink().endsWith(":0"),
                                 WindowSession::readyWithinMs);
        QQuickItem* links = item("connectionLinksCard");
        QVERIFY(links);
        QTRY_VERIFY(links->isVisible());
        const QImage top = shoot("running");
        QQuickItem* indicator = item("runningIndicator");
        const QPointF dot = indicator->mapToScene(QPointF(4, indicator->height() / 2));
        QCOMPARE(top.pixelColor((dot * top.devicePixelRatio()).toPoint()), QColor("#4CAF50"));
        // The links card sits below the fold: show it the way a user scrolls to it.
        QVERIFY(item("pageArea"));
        ui_.driver().scrollToEndOf(item("stopButton"));
        shoot("running-links");
    }

    void qrDialogDecodesToTheLinks() {
        // The tuples copy both links before the first dialog opens, so each code is compared with
        // the link as it was then.
        for (const auto& [card, link, name] : {std::tuple{"ftpLinkCard", model().ftpLink(), "qr-ftp"},
                                               std::tuple{"httpLinkCard", model().httpLink(), "qr-http"}}) {
            QQuickItem* linkCard = item(card);
            QVERIFY(linkCard);
            // Both cards have a button of this name, so it is looked up inside its card; a search
            // of the whole window would give the same one twice.
            click(linkCard->findChild<QQuickItem*>("qrButton"));
            QTRY_VERIFY(item("qrCode") && item("qrCode")->isVisible());
            QTest::qWait(400);  // the dialog's entry transition
            shoot(name);
            const QString decoded = decodeQr(ui_.driver().pathOf(name));
            QCOMPARE(decoded, link);
            click(item("qrCloseButton"));
            // Waits until the item is gone, not just hidden, so the next round cannot find the old
            // dialog's code.
            QTRY_VERIFY(!item("qrCode"));
        }
    }

    void qrDialogCopyClosesThenNotifies() {
        QSignalSpy notified(&model(), &HomeScreenViewModel::notificationRequested);
        click(item("ftpLinkCard")->findChild<QQuickItem*>("qrButton"));
        QTRY_VERIFY(item("qrCopyButton") && item("qrCopyButton")->isVisible());
        QTest::qWait(400);
        // Emptied first, so that the link found below can only come from this click.
        QGuiApplication::clipboard()->clear();
        click(item("qrCopyButton"));
        QTRY_VERIFY(!item("qrCode"));
        QCOMPARE(QGuiApplication::clipboard()->text(), model().ftpLink());
        // Compared without waiting: the copy and its single notification must be done by the time
        // the dialog has gone.
        QCOMPARE(notified.count(), 1);
        QCOMPARE(notified.at(0).at(0).toString(), QString("FTP Server link copied to clipboard"));
        QCOMPARE(notified.at(0).at(1).value<QColor>(), QColor("#2979FF"));
        QQuickItem* bar = item("notification");
        QTRY_VERIFY(bar->property("shown").toBool());
        shoot("copied-notification");
    }

    void qrDialogKeepsItsLinkWhenTheServersStop() {
        const QString link = model().ftpLink();
        click(item("ftpLinkCard")->findChild<QQuickItem*>("qrButton"));
        QTRY_VERIFY(item("qrCode") && item("qrCode")->isVisible());
        model().stopServers();
        QTRY_VERIFY_WITH_TIMEOUT(!model().isRunning(), WindowSession::readyWithinMs);
        // The dialog must stay, which no polling can show; the pause gives a late close time to
        // happen before the check.
        QTest::qWait(200);
        QVERIFY(item("qrCode"));
        QCOMPARE(item("qrCode")->property("text").toString(), link);
        QCOMPARE(item("qrLinkText")->property("text").toString(), model().shownLink(link));
        click(item("qrCloseButton"));
        QTRY_VERIFY(!item("qrCode"));
        // The request flood further down needs a running HTTP server. It reads the link again
        // rather than relying on the earlier port.
        model().startServers();
        QTRY_VERIFY_WITH_TIMEOUT(model().isRunning() && !model().httpLink().endsWith(":0"), WindowSession::readyWithinMs);
    }

    void sidebarIconFromTheIconFile() {
        // The program's icon decodes at the size the sidebar draws it; anything else gives no
        // image, and the sidebar then shows the cloud glyph.
        const QImage icon = tessaline::ui::AppIconProvider::decodeIcon(tessaline::ui::AppIconProvider::iconBytes(),
                                                                       QSize(32, 32));
        QCOMPARE(icon.size(), QSize(32, 32));
        QVERIFY(tessaline::ui::AppIconProvider::decodeIcon("not an icon", QSize(32, 32)).isNull());
        QVERIFY(tessaline::ui::AppIconProvider::decodeIcon({}, QSize(32, 32)).isNull());
    }

    void qrCodeIsLevelLAtTheSmallestVersion() {
        // 17 bytes fit version 1 (21 modules) only at level L.
        tessaline::ui::QrCodeItem code;
        code.setText("http://1.2.3.4:80");
        QCOMPARE(code.modules(), 21);
        // Level M holds 26 bytes at version 2, so this length too tells L from M. A side has 17 +
        // 4 × version modules: 21, then 25.
        code.setText("http://192.168.100.200:8080");  // 27 bytes: version 2 at L
        QCOMPARE(code.modules(), 25);
    }

    void idleWindowDrawsNoFrames() {
        QQuickItem* bar = item("notification");
        // The bar shown by the copy test draws frames while it hides, so it must be gone before
        // counting starts.
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 6000);
        QTest::qWait(500);
        QSignalSpy frames(ui_.window(), &QQuickWindow::frameSwapped);
        QTest::qWait(3000);
        QCOMPARE(frames.count(), 0);
        // And a change does draw.
        model().selectPage(2);
        // Proves that the spy does see frames, so the zero above means an idle window.
        QTRY_VERIFY(frames.count() > 0);
        model().selectPage(0);
    }

    void serverLogUnderARequestFlood() {
        model().selectPage(2);
        QTRY_VERIFY(item("logList"));
        auto* log = qobject_cast<tessaline::ui::LogListModel*>(model().log());
        QVERIFY(log);
        // Counts insertions, not rows: 50 entries added in one go count once. The bound below is
        // 750 for the 3000 requests.
        QSignalSpy updates(log, &QAbstractItemModel::rowsInserted);
        QSignalSpy frames(ui_.window(), &QQuickWindow::frameSwapped);
        // 3000 requests over keep-alive connections, as fast as curl sends them.
        const QString port = model().httpLink().section(':', -1);
        QProcess curl;
        // No shell is involved: curl itself expands the brackets and requests 1 to 3000 in order,
        // which is why the last log line must be the one for 3000.
        curl.start("curl", {"-s", "-o", "/dev/null", "--max-time", "120",
                            "http://127.0.0.1:" + port + "/flood/[1-3000]"});
        QVERIFY(curl.waitForStarted());
        // The loop below waits with qWait, which keeps events running, so the window takes in
        // entries and draws during the flood; waitForFinished would hold both back until curl
        // ended.
        QElapsedTimer clock;
        clock.start();
        while (curl.state() != QProcess::NotRunning && clock.elapsed() < 120000) QTest::qWait(50);
        // Tells only that curl did not crash; whether the requests arrived is judged by the log.
        QCOMPARE(curl.exitStatus(), QProcess::NormalExit);
        QTRY_VERIFY_WITH_TIMEOUT(log->line(log->count() - 1).endsWith("/flood/3000"), 10000);
        // The list keeps the newest 1000 entries, so the oldest one left is 3000 - 1000 + 1 =
        // 2001.
        QCOMPARE(log->count(), 1000);
        QVERIFY2(log->line(0).endsWith("/flood/2001"), qPrintable(log->line(0)));
        // The window took the burst in batches, not one update per request.
        QVERIFY2(updates.count() < 3000 / 4, qPrintable(QString::number(updates.count())));
        QVERIFY(frames.count() > 0);
        QTest::qWait(500);
        shoot("server-log-flood");
    }

    void serverLogAndSettingsPages() {
        auto* log = qobject_cast<tessaline::ui::LogListModel*>(model().log());
        // Clearing and adding in a single post keeps other work on the app loop from logging in
        // between. There is one entry for each of three levels.
        ui_.post([](tessaline::HomeScreenState& state) {
            state.clearLog();
            state.addLog("Stopping servers...", tessaline::LogLevel::info);
            state.addLog("HTTP Server started on 192.0.2.2:8080", tessaline::LogLevel::success);
            state.addLog("FTP Server error: Address already in use (port 2121)", tessaline::LogLevel::error);
        });
        // The model still holds the flood's 1000 rows until the posted change reaches it.
        QTRY_COMPARE(log->count(), 3);
        model().selectPage(2);
        QTRY_VERIFY(item("logList"));
        shoot("server-log");
        model().selectPage(1);
        QTRY_VERIFY(item("addContextMenuButton"));
        QQuickItem* changesSwitch = item("changesSwitch");
        // Checked because initTestCase set allowChanges, so this follows the setting from the
        // config to the page.
        QVERIFY(changesSwitch && changesSwitch->property("checked").toBool());
        shoot("settings");
        model().selectPage(0);
    }

    void cleanupTestCase() { ui_.close(); }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // The style has to be chosen before any QML using Qt Quick Controls loads, and the window
    // opens only once qExec runs.
    QQuickStyle::setStyle("Material");
    // Created after the application and so destroyed before it, as its window objects need.
    WindowScreenshots test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_screenshots.moc"

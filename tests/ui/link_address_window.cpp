// The links card of the real window on a PC with several addresses (run as root inside a network
// namespace made by tests/e2e/test_window_link_addresses.py, under Xvfb): the address chooser,
// the QR codes after a pick, the links following the picked interface when its address changes,
// the card without any address, the count of devices, the hint, and the name link when an mDNS
// responder runs.
#include <QClipboard>
#include <QFile>
#include <algorithm>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/home_screen_state.hpp"
#include "ui/home_screen_view_model.hpp"
#include "window_session.hpp"

using tessaline::HomeScreenState;
using tessaline::ui::HomeScreenViewModel;

// Qt Test runs the private slots in the order they are declared, and these tests build on each
// other: the address picked in one test is still the pick in the later ones, and tests that remove
// addresses put them back before they end.
class LinkAddressWindow : public QObject {
    Q_OBJECT

private:
    WindowSession ui_;
    QTemporaryDir folder_;
    // Set by the test that made the namespace: the interfaces and their first addresses.
    QString bestAddress_ = qEnvironmentVariable("TESSALINE_BEST_ADDRESS");
    QString bestInterface_ = qEnvironmentVariable("TESSALINE_BEST_INTERFACE");
    QString pickAddress_ = qEnvironmentVariable("TESSALINE_PICK_ADDRESS");
    QString pickInterface_ = qEnvironmentVariable("TESSALINE_PICK_INTERFACE");
    // Empty where no responder runs; the name link test then skips itself.
    QString nameHost_ = qEnvironmentVariable("TESSALINE_EXPECT_NAME_HOST");
    // The state file of tests/e2e/fake_firewalld.py, when it answers on the bus.
    QString firewallState_ = qEnvironmentVariable("TESSALINE_FIREWALL_STATE");

    HomeScreenViewModel& model() { return ui_.model(); }
    QQuickItem* item(const QString& name) { return ui_.item(name); }

    // Changes the addresses of the namespace, which needs root. A failed check here records the
    // failure but returns only from this helper, so the calling test goes on to its next line.
    static void ip(const QStringList& args) {
        QProcess run;
        run.start("ip", args);
        QVERIFY(run.waitForFinished(10000));
        QVERIFY2(run.exitCode() == 0, qPrintable(args.join(' ') + ": " + run.readAllStandardError()));
    }

    QString coreLog() { return ui_.coreLog(); }

    // Asked anew on each use, because the port is known only once the server listens and may
    // differ after a restart.
    QString port() { return ui_.httpPort(); }

    void showLinks() { ui_.driver().scrollToEndOf(item("stopButton")); }

    // Shown items of that name, found through the item tree: the delegates of a list (the combo
    // box's choices) have no QObject parent, so findChildren does not see them.
    QList<QQuickItem*> visibleItemsNamed(const QString& name) {
        QList<QQuickItem*> found;
        // Starts one level above the content item when it has a parent, so that its siblings are
        // searched too.
        QList<QQuickItem*> pending{ui_.window()->contentItem()->parentItem() ? ui_.window()->contentItem()->parentItem()
                                                                         : ui_.window()->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* next = pending.takeLast();
            // Leaves out the whole subtree: children of a hidden item are not visible either.
            if (!next->isVisible()) continue;
            if (next->objectName() == name) found.append(next);
            pending.append(next->childItems());
        }
        return found;
    }

    // Scrolls the page so that `target` is in view, as a user would before clicking it.
    void reveal(QQuickItem* target) {
        auto* area = item("pageArea");
        QVERIFY(area && target);
        auto* content = area->property("contentItem").value<QQuickItem*>();
        // The position is taken in the coordinates of the scrolled content, so it does not depend
        // on how far the page is scrolled now.
        const qreal top = target->mapToItem(content, QPointF(0, 0)).y();
        // Never below zero: for a page shorter than its area the upper bound of the clamp would
        // otherwise lie under the lower one.
        const qreal most = std::max(0.0, area->property("contentHeight").toReal() - area->height());
        // Leaves 40 pixels above the target where the page allows it. With 300 as the furthest
        // scroll, a target at 500 asks for 460 and gets 300; one at 20 asks for -20 and gets 0.
        area->setProperty("contentY", std::clamp(top - 40, 0.0, most));
        QTest::qWait(100);
    }

    // Opens the chooser's list as a user would, clicking again while the page settles: a card that
    // just went away moves the chooser only at the next frame, so the first click can miss it.
    bool openChooser() {
        QQuickItem* chooser = item("addressChooser");
        auto* list = chooser ? chooser->property("popup").value<QObject*>() : nullptr;
        if (!list) return false;
        // Each attempt looks before it clicks, since a click on a list that is already open would
        // close it. Five attempts with these waits take about 11 seconds at most.
        for (int attempt = 0; attempt < 5; ++attempt) {
            QTest::qWait(200);
            if (list->property("opened").toBool()) return true;  // opened late by the click before
            reveal(chooser);
            if (!ui_.driver().click(chooser)) return false;
            if (QTest::qWaitFor([list] { return list->property("opened").toBool(); }, 2000)) return true;
        }
        return false;
    }

    // Opens the QR dialog of each card, decodes the code from the screenshot and compares it with
    // the link, so what is tested is the picture a phone would see. Both links are read once at
    // the start, so they must have settled before the call.
    void checkQrCodes(const QString& name) {
        for (const auto& [card, link] : {std::pair{"ftpLinkCard", model().ftpLink()}, std::pair{"httpLinkCard", model().httpLink()}}) {
            showLinks();
            QVERIFY(ui_.driver().click(item(card)->findChild<QQuickItem*>("qrButton")));
            QTRY_VERIFY(item("qrCode") && item("qrCode")->isVisible());
            QTest::qWait(400);  // the dialog's entry transition
            const QString shot = name + "-" + card;
            ui_.driver().shoot(shot);
            QCOMPARE(WindowDriver::decodeQr(ui_.driver().pathOf(shot)), link);
            QVERIFY(ui_.driver().click(item("qrCloseButton")));
            // The dialog must be gone before the next card opens its own, or the lookup could find
            // the old code.
            QTRY_VERIFY(!item("qrCode"));
        }
    }

private slots:
    // If a check fails here, Qt Test runs none of the test functions, so they can rely on a window
    // that is open and sharing.
    void initTestCase() {
        QVERIFY2(!bestAddress_.isEmpty() && !pickAddress_.isEmpty(), "run from test_window_link_addresses.py");
        QVERIFY(folder_.isValid());
        QVERIFY(ui_.open(WindowSession::configFor(folder_.path()), [](HomeScreenState& state) {
            // 1.5 seconds, well within the 10 seconds the first test waits for the hint.
            state.setConnectionHintDelay(std::chrono::milliseconds(1500));
        }));
        QVERIFY(ui_.startSharing());
    }

    void theBestAddressFirstAndAHintWhileNoDeviceCame() {
        QVERIFY2(model().linkAddressText().startsWith(bestAddress_ + QString::fromUtf8(" \u00b7 " ) + bestInterface_),
                 qPrintable(model().linkAddressText()));
        QVERIFY(model().httpLink().contains(bestAddress_));
        const QVariantList choices = model().addressChoices();
        // Two choices, one per interface; the one not in use comes second.
        QCOMPARE(choices.size(), 2);
        QCOMPARE(choices.at(1).toMap().value("address").toString(), pickAddress_);
        QVERIFY(item("addressChooser")->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(item("connectionHint") && item("connectionHint")->isVisible(), 10000);
        showLinks();
        ui_.driver().shoot("links-two-addresses-hint");
    }

    void aBlockingFirewallShowsTheCardUntilTheWayIsOpen() {
        if (firewallState_.isEmpty()) QSKIP("no firewall service in this run");
        // The part after the last colon: "2121" from a link that ends in ":2121".
        const QString ftpPort = model().ftpLink().section(':', -1);
        QTRY_VERIFY_WITH_TIMEOUT(item("firewallCard") && item("firewallCard")->isVisible(), 10000);
        const QString expected = "Phones cannot reach this PC yet: firewalld's zone \"public\" (of " + bestInterface_ +
                                 ") does not open ports " + port() + " and " + ftpPort + ".";
        QCOMPARE(item("firewallText")->property("text").toString(), expected);
        QCOMPARE(item("firewallFixText")->property("text").toString(),
                 "sudo firewall-cmd --permanent --zone=public --add-port=" + port() + "/tcp --add-port=" + ftpPort +
                     "/tcp && sudo firewall-cmd --reload");
        QVERIFY(!item("allowButton")->isVisible());  // Linux: the command, never a change by the program
        reveal(item("firewallCard"));
        ui_.driver().shoot("links-firewall-blocked");
        // Emptied first, so that text from an earlier copy cannot pass the check.
        QGuiApplication::clipboard()->clear();
        QVERIFY(ui_.driver().click(item("firewallCopyButton")));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), model().firewallFix());
        // The user runs the command; "Check again" finds the way open and the card goes.
        QFile state(firewallState_);
        QVERIFY(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Lists both ports as open in the "public" zone. The file is closed before the click so
        // that the new content is on disk when the check reads it.
        state.write(("{\"default\": \"public\", \"ports\": {\"public\": [\"" + port() + "/tcp\", \"" + ftpPort +
                     "/tcp\"]}}").toUtf8());
        state.close();
        QVERIFY(ui_.driver().click(item("checkAgainButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!item("firewallCard")->isVisible(), 10000);
        QVERIFY(coreLog().contains("The firewall lets phones in now"));
        // The warning is logged once for the whole blocked spell, not again with each check.
        QCOMPARE(coreLog().count("Phones cannot reach this PC yet"), 1);
    }

    void pickingAnotherAddressMovesTheLinksAndBothQrCodes() {
        QVERIFY(openChooser());
        QQuickItem* choice = nullptr;
        // The lambda is run again until the list has made its items. It matches on the start of
        // the text, because a choice shows more than the bare address.
        QTRY_VERIFY([&] {
            for (auto* candidate : visibleItemsNamed("addressChoice"))
                if (candidate->property("text").toString().startsWith(pickAddress_)) choice = candidate;
            return choice != nullptr;
        }());
        QTest::qWait(300);  // the list's opening transition
        ui_.driver().shoot("links-chooser-open");
        QVERIFY(ui_.driver().click(choice));
        // The pick takes effect on the app loop and comes back as a snapshot, so the link changes
        // a little later than the click. Once it has, the FTP link and the text can be checked at
        // once.
        QTRY_VERIFY_WITH_TIMEOUT(model().httpLink() == "http://" + pickAddress_ + ":" + port(), 10000);
        QVERIFY(model().ftpLink().contains("@" + pickAddress_ + ":"));
        QVERIFY(model().linkAddressText().startsWith(pickAddress_));
        QTRY_VERIFY(item("addressChooser")->property("displayText").toString().startsWith(pickAddress_));
        showLinks();
        ui_.driver().shoot("links-picked");
        checkQrCodes("qr-picked");
        QGuiApplication::clipboard()->clear();
        showLinks();
        // Each card has a button of this name, so the search starts from the card and not from the
        // window.
        QVERIFY(ui_.driver().click(item("httpLinkCard")->findChild<QQuickItem*>("copyButton")));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), model().httpLink());
        QVERIFY(coreLog().contains("Links now use " + pickAddress_));
    }

    void devicesAreCountedAndTheHintGoes() {
        const std::string phone =
            "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36";
        for (const char* address : {"192.0.2.50", "192.0.2.51", "192.0.2.50"})
            ui_.post([address, phone](HomeScreenState& state) { state.requestContext().noteClient(address, phone); });
        QTRY_COMPARE(item("devicesLine")->property("text").toString(), QString("Opened by 2 devices"));
        QVERIFY(item("devicesLine")->isVisible());
        // The hint is for the time before the first device, so it must go now.
        QTRY_VERIFY(!item("connectionHint")->isVisible());
        QVERIFY(coreLog().contains("Device connected: 192.0.2.50 (Android phone, Chrome)"));
        showLinks();
        ui_.driver().shoot("links-devices");
    }

    void theNameLinkWhileAnnounced() {
        if (nameHost_.isEmpty()) QSKIP("no mDNS responder in this run");
        const QString expected = "http://" + nameHost_ + ":" + port();
        // Waits longer than the other tests, as the link appears only after the announcement has
        // been confirmed.
        QTRY_COMPARE_WITH_TIMEOUT(model().httpNameLink(), expected, 15000);
        QQuickItem* card = item("httpLinkCard");
        QTRY_VERIFY(card->findChild<QQuickItem*>("nameLinkBox")->isVisible());
        QCOMPARE(card->findChild<QQuickItem*>("nameLinkText")->property("text").toString(), expected);
        // The FTP card has no name link.
        QVERIFY(!item("ftpLinkCard")->findChild<QQuickItem*>("nameLinkBox")->isVisible());
        QGuiApplication::clipboard()->clear();
        showLinks();
        QVERIFY(ui_.driver().click(card->findChild<QQuickItem*>("nameCopyButton")));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), expected);
        ui_.driver().shoot("links-name");
    }

    void theLinksFollowThePickedInterface() {
        // Its address goes: the best one serves until the interface has one again.
        ip({"addr", "del", pickAddress_ + "/24", "dev", pickInterface_});
        QTRY_VERIFY_WITH_TIMEOUT(model().httpLink() == "http://" + bestAddress_ + ":" + port(), 10000);
        const QString next = pickAddress_.section('.', 0, 2) + ".77";
        ip({"addr", "add", next + "/24", "dev", pickInterface_});
        // The links return to the picked interface although its address is new, so the pick is
        // tied to the interface and not to the address.
        QTRY_VERIFY_WITH_TIMEOUT(model().httpLink() == "http://" + next + ":" + port(), 10000);
        QVERIFY(model().ftpLink().contains("@" + next + ":"));
        QVERIFY(coreLog().contains("Network address changed: now " + next + " (" + pickInterface_ + ", Ethernet)"));
        checkQrCodes("qr-followed");
        // Restores the first address, which the following tests expect.
        ip({"addr", "del", next + "/24", "dev", pickInterface_});
        ip({"addr", "add", pickAddress_ + "/24", "dev", pickInterface_});
        QTRY_VERIFY_WITH_TIMEOUT(model().httpLink().contains(pickAddress_), 10000);
    }

    void withoutAnyAddressTheCardSaysSo() {
        // The picked address goes first, so the links fall back to the best one before that goes
        // too.
        ip({"addr", "del", pickAddress_ + "/24", "dev", pickInterface_});
        ip({"addr", "del", bestAddress_ + "/24", "dev", bestInterface_});
        QTRY_VERIFY_WITH_TIMEOUT(model().httpLink().isEmpty(), 10000);
        // Losing every address hides the links but does not stop the servers.
        QVERIFY(model().isRunning());
        QTRY_VERIFY(item("noAddressLine") && item("noAddressLine")->isVisible());
        QVERIFY(!item("httpLinkCard")->isVisible());
        QVERIFY(!item("addressChooser")->isVisible());
        showLinks();
        ui_.driver().shoot("links-no-address");
        // One log entry for the whole time without an address.
        QCOMPARE(coreLog().count("No usable network address"), 1);
        // The best interface comes back first: the links return on it.
        ip({"addr", "add", bestAddress_ + "/24", "dev", bestInterface_});
        QTRY_VERIFY_WITH_TIMEOUT(model().httpLink() == "http://" + bestAddress_ + ":" + port(), 10000);
        QTRY_VERIFY(!item("noAddressLine")->isVisible());
        ip({"addr", "add", pickAddress_ + "/24", "dev", pickInterface_});
        // The pick has survived the outage: the links leave the best address as soon as the picked
        // interface has one again.
        QTRY_VERIFY_WITH_TIMEOUT(model().httpLink().contains(pickAddress_), 10000);
    }

    void aPickOutlivesARestart() {
        model().stopServers();
        QTRY_VERIFY_WITH_TIMEOUT(!model().isRunning(), WindowSession::readyWithinMs);
        model().startServers();
        // Running alone is not enough: the link must also carry a real port, as it may end in ":0"
        // until the server listens.
        QTRY_VERIFY_WITH_TIMEOUT(model().isRunning() && !model().httpLink().endsWith(":0") && port().toInt() > 0,
                                 WindowSession::readyWithinMs);
        QCOMPARE(model().httpLink(), "http://" + pickAddress_ + ":" + port());
        QVERIFY(model().linkAddressText().startsWith(pickAddress_));
    }

    void cleanupTestCase() { ui_.close(); }
};

// Written out instead of using a Qt Test macro because the style must be chosen before any QML
// controls load. The exit code is the number of failed tests, so 0 means that all passed.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle("Material");
    LinkAddressWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "link_address_window.moc"

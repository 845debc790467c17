// Texts between the PC and the phones through the real window (under Xvfb) and headless Chromium
// on a phone profile (tests/web/text_pages.mjs): a text typed in the window reaches the open pages
// within a second and pages opened later, and shows on a phone in Chromium, Firefox ESR and
// WebKitGTK alike (tests/web/phone_text_from_pc.mjs); a text sent from a page shows in the
// window's list and its Copy puts it on the X clipboard; the log names who and how long, never the
// text; 200 open pages all get a text within a second.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickStyle>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

#include "core/home_screen_state.hpp"
#include "ui/home_screen_view_model.hpp"
#include "window_session.hpp"

using tessaline::HomeScreenState;
using tessaline::ui::HomeScreenViewModel;

class TextWindow : public QObject {
    Q_OBJECT

private:
    WindowSession ui_;
    QTemporaryDir folder_;
    const QString pagesScript_ = QString(TESSALINE_WEB_TESTS) + "/text_pages.mjs";
    const QString phoneScript_ = QString(TESSALINE_WEB_TESTS) + "/phone_text_from_pc.mjs";

    HomeScreenViewModel& model() { return ui_.model(); }
    QQuickItem* item(const QString& name) { return ui_.item(name); }
    QString base() { return "http://127.0.0.1:" + ui_.httpPort(); }

    std::size_t openStreams() {
        return ui_.onAppLoop<std::size_t>([](HomeScreenState& state) { return state.texts().board()->openStreams(); });
    }
    QString coreLog() { return ui_.coreLog(); }

    // Ends the page script with SIGTERM, on which Playwright closes its browser; deleting the QProcess
    // kills what is still running 10 s later.
    struct EndGently {
        void operator()(QProcess* node) const {
            if (node->state() != QProcess::NotRunning) {
                node->terminate();
                node->waitForFinished(10000);
            }
            delete node;
        }
    };
    using PageScript = std::unique_ptr<QProcess, EndGently>;

    // The page script, started; each line it says is read with said().
    PageScript pages(const QStringList& args) { return script(pagesScript_, args); }
    static PageScript script(const QString& path, const QStringList& args) {
        PageScript node(new QProcess);
        node->setWorkingDirectory(TESSALINE_WEB_TESTS);
        node->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        node->start("node", QStringList{path} + args);
        return node;
    }
    // Whether the script said a line starting with one of `words` within `ms`; that line is kept
    // as the process's property "lastLine".
    static bool said(QProcess& node, const QStringList& words, int ms = 60000) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            while (node.canReadLine()) {
                const QString line = QString::fromUtf8(node.readLine()).trimmed();
                qInfo("page script: %s", qPrintable(line));
                if (std::any_of(words.begin(), words.end(), [&](const QString& word) { return line.startsWith(word); })) {
                    node.setProperty("lastLine", line);
                    return true;
                }
            }
            if (node.state() == QProcess::NotRunning) return false;
            node.waitForReadyRead(50);
            QCoreApplication::processEvents();
        }
        return false;
    }
    static bool said(QProcess& node, const char* word, int ms = 60000) { return said(node, QStringList{word}, ms); }

    // Types `text` in the window's box as a user types it (the Hebrew and the line breaks too),
    // shoots the window as `shot`, tells the page script SENT and presses Send.
    void typeAndSend(QProcess& node, const QString& text, const QString& shot) {
        QQuickItem* box = item("sendTextBox");
        QVERIFY(box && item("sendTextCard")->isVisible());
        ui_.driver().scrollToEndOf(item("sendTextButton"));
        if (!box->property("text").toString().isEmpty()) QVERIFY(ui_.driver().click(item("clearTextButton")));
        QTRY_COMPARE(box->property("text").toString(), QString());
        QVERIFY(ui_.driver().click(box));
        QTRY_VERIFY(box->hasActiveFocus());
        for (const QChar c : text) {
            if (c == '\n')
                QTest::keyClick(ui_.window(), Qt::Key_Return);
            else
                QTest::sendKeyEvent(QTest::Click, ui_.window(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        QCOMPARE(box->property("text").toString(), text);
        ui_.driver().shoot(shot);
        node.write("SENT\n");
        QVERIFY(ui_.driver().click(item("sendTextButton")));
    }

    static qint64 residentKiB() {
        QFile status("/proc/self/status");
        if (!status.open(QIODevice::ReadOnly)) return 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
        return 0;
    }

private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        tessaline::SharingConfig config = WindowSession::configFor(folder_.path());
        config.allowUploads = true;
        // The page opened by a name other than 127.0.0.1 (mapped to it inside the browser), where
        // the browser gives it no clipboard API.
        config.allowedHosts = {"tessaline.test"};
        QVERIFY(ui_.open(std::move(config)));
        QVERIFY(ui_.startSharing());
    }

    void aTextTypedInTheWindowReachesOpenPagesWithinASecondAndPagesOpenedLater() {
        const QString text = "Tracking <b>1Z999</b> & more\nhttps://example.org/parcel?id=7 \u05e9\u05dc\u05d5\u05dd";
        auto node = pages({"receive", base(), "user", "Ab3x", "3", text});
        QVERIFY2(said(*node, "READY"), "the pages did not open");
        QTRY_COMPARE_WITH_TIMEOUT(openStreams(), std::size_t(3), 15000);

        typeAndSend(*node, text, "text-typed");
        if (QTest::currentTestFailed()) return;
        QVERIFY2(said(*node, "SHOWN"), "not every page showed the text within a second");
        QVERIFY(said(*node, "LATER"));
        QVERIFY2(said(*node, "COPIED"), "Copy on the page did not put the text on the clipboard");
        QVERIFY(said(*node, "DONE"));
        QVERIFY(node->waitForFinished(WindowSession::readyWithinMs));
        QCOMPARE(node->exitCode(), 0);
        QVERIFY(coreLog().contains("Text sent to the open pages (" + QString::number(text.toUcs4().size()) + " characters)"));

        // Clear empties the box; the pages keep the text.
        QQuickItem* box = item("sendTextBox");
        QVERIFY(ui_.driver().click(item("clearTextButton")));
        QTRY_COMPARE(box->property("text").toString(), QString());
    }

    // The same text path on a phone screen in each engine a phone runs: Chromium, Firefox ESR and
    // WebKitGTK (on this test's X server), through tests/web/phone_text_from_pc.mjs.
    void aTextTypedInTheWindowShowsOnAPhoneInEachEngine_data() {
        QTest::addColumn<QString>("engine");
        for (const char* engine : {"chromium", "firefox", "webkit"}) QTest::newRow(engine) << QString(engine);
    }
    void aTextTypedInTheWindowShowsOnAPhoneInEachEngine() {
        QFETCH(QString, engine);
        const QString text = "Gate <b>B12</b> & seat 14C for " + engine + "\nhttps://example.org/board?seat=14C \u05e9\u05dc\u05d5\u05dd";
        auto node = script(phoneScript_, {engine, base(), "user", "Ab3x", text});
        QVERIFY2(said(*node, {"READY", "SKIPPED"}, 2 * WindowSession::readyWithinMs), "the page did not open");
        const QString first = node->property("lastLine").toString();
        if (first.startsWith("SKIPPED")) QSKIP(qPrintable(first));
        // Its page's stream alone is open: the pages before it have closed.
        QTRY_COMPARE_WITH_TIMEOUT(openStreams(), std::size_t(1), 15000);
        typeAndSend(*node, text, "text-typed-for-" + engine);
        if (QTest::currentTestFailed()) return;
        QVERIFY2(said(*node, "SHOWN"), qPrintable("the page in " + engine + " did not show the text"));
        QVERIFY(said(*node, "DONE"));
        QVERIFY(node->waitForFinished(WindowSession::readyWithinMs));
        QCOMPARE(node->exitCode(), 0);
        QVERIFY(ui_.driver().click(item("clearTextButton")));
        QTRY_COMPARE(item("sendTextBox")->property("text").toString(), QString());
    }

    void aTextFromAPageShowsInTheWindowAndCopiesToTheXClipboard() {
        const QString text = "<i>not italic</i> from the phone\nWi-Fi: h0me-n3t";
        auto node = pages({"send", base(), "user", "Ab3x", text});
        QVERIFY2(said(*node, "SENT-FROM-PAGE"), "the page could not send the text");
        QVERIFY(node->waitForFinished(WindowSession::readyWithinMs));
        QCOMPARE(node->exitCode(), 0);
        auto* texts = model().receivedTexts();
        QTRY_COMPARE_WITH_TIMEOUT(texts->property("count").toInt(), 1, 5000);
        QTRY_VERIFY(item("receivedTextsCard") && item("receivedTextsCard")->isVisible());
        QQuickItem* body = ui_.driver().shownItem("receivedTextBody");
        QVERIFY(body);
        QCOMPARE(body->property("text").toString(), text);
        QCOMPARE(body->property("textFormat").toInt(), 0);  // Text.PlainText: markup shows as its characters
        ui_.driver().scrollToEndOf(item("receivedTextsCard"), 24);
        ui_.driver().shoot("text-received");

        QVERIFY(ui_.driver().click(ui_.driver().shownItem("copyReceivedText")));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), text);
        QProcess xclip;
        xclip.start("xclip", {"-o", "-selection", "clipboard"});
        // This process owns the clipboard and answers xclip from its event loop: wait with it running.
        QTRY_VERIFY_WITH_TIMEOUT(xclip.state() == QProcess::NotRunning, 10000);
        QCOMPARE(QString::fromUtf8(xclip.readAllStandardOutput()), text);

        const QString log = coreLog();
        QVERIFY2(log.contains("Text received from 127.0.0.1 (" + QString::number(text.size()) + " characters)"), qPrintable(log));
        QVERIFY2(!log.contains("h0me-n3t") && !log.contains("not italic"), "the text went into the activity log");
    }

    void aTextOfTenThousandLinesShowsItsFirstLinesAndTheWindowGoesOn() {
        QByteArray lines;
        for (int i = 0; i < 10000; ++i) lines += QByteArray::number(i % 10) + "\n";  // 20,000 bytes
        QTcpSocket page;
        page.connectToHost(QHostAddress::LocalHost, base().section(':', -1).toUShort());
        QVERIFY(page.waitForConnected(5000));
        page.write("POST /api/text HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " + QByteArray("user:Ab3x").toBase64() +
                   "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(lines.size()) +
                   "\r\n\r\n" + lines);
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromLatin1(page.peek(64)).startsWith("HTTP/1.1 201"), 5000);
        auto* texts = model().receivedTexts();
        QTRY_COMPARE_WITH_TIMEOUT(texts->property("count").toInt(), 2, 5000);
        QQuickItem* body = ui_.driver().shownItem("receivedTextBody");
        QVERIFY(body);
        QTRY_COMPARE(body->property("lineCount").toInt(), 8);  // its first lines; Copy takes them all
        // The window still answers: a page switch and back is drawn.
        model().selectPage(HomeScreenViewModel::ServerLogPage);
        QTRY_VERIFY(!ui_.driver().shownItem("receivedTextsCard"));
        model().selectPage(HomeScreenViewModel::HomePage);
        QTRY_VERIFY(ui_.driver().shownItem("receivedTextsCard"));
        ui_.driver().scrollToEndOf(item("receivedTextsCard"), 24);
        ui_.driver().shoot("text-received-long");
    }

    void twoHundredOpenPagesAllGetATextWithinASecond() {
        // Each from an address of its own (all of 127/8 is this machine): the bound per address
        // would otherwise refuse most of them.
        std::vector<std::unique_ptr<QTcpSocket>> streams;
        const QByteArray login = "Authorization: Basic " + QByteArray("user:Ab3x").toBase64() + "\r\n";
        const quint16 port = base().section(':', -1).toUShort();
        const std::size_t before = openStreams();
        for (int i = 0; i < 200; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            QVERIFY(socket->bind(QHostAddress(QString("127.4.%1.%2").arg(i / 200).arg(i % 200 + 1)), 0));
            socket->connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(socket->waitForConnected(5000));
            socket->write("GET /api/text/events HTTP/1.1\r\nHost: 127.0.0.1\r\n" + login + "\r\n");
            streams.push_back(std::move(socket));
        }
        QTRY_COMPARE_WITH_TIMEOUT(openStreams(), before + 200, 20000);
        [[maybe_unused]] const qint64 memoryWithStreams = residentKiB();
        QCoreApplication::processEvents();
        for (auto& socket : streams) socket->readAll();  // the head and the latest text

        model().sendText("to every page at once");
        QElapsedTimer timer;
        timer.start();
        int reached = 0;
        std::vector<QByteArray> received(streams.size());
        while (reached < 200 && timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            reached = 0;
            for (std::size_t i = 0; i < streams.size(); ++i) {
                received[i] += streams[i]->readAll();
                if (received[i].contains("to every page at once")) ++reached;
            }
        }
        QCOMPARE(reached, 200);
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString("took %1 ms").arg(timer.elapsed())));
        // One text to 200 pages costs the program next to nothing: the event is made once. Under
        // AddressSanitizer freed memory is held in quarantine rather than reused, so the resident
        // size says nothing of what the program keeps; the bound is checked in the other builds.
#ifndef __SANITIZE_ADDRESS__
        QVERIFY2(residentKiB() - memoryWithStreams < 8 * 1024,
                 qPrintable(QString("%1 KiB more").arg(residentKiB() - memoryWithStreams)));
#endif
        streams.clear();
        QTRY_COMPARE_WITH_TIMEOUT(openStreams(), before, 10000);
    }

    void cleanupTestCase() { ui_.close(); }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle("Material");
    TextWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "text_window.moc"

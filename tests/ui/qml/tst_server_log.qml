import QtQuick
import QtTest
import Tessaline 1.0
import "qrc:/ui"

TestCase {
    id: test
    name: "ServerLogPage"
    when: windowShown
    visible: true
    width: 1000
    height: 900

    Component {
        id: logComponent
        ServerLogContent { width: 900 }
    }

    SignalSpy {
        id: notifications
        target: HomeScreen
        signalName: "notificationRequested"
    }

    property var page: null
    readonly property var model: HomeScreen.log

    function init() {
        testSupport.clearLog()
        tryCompare(model, "count", 0)
        HomeScreen.autoScroll = true
        page = createTemporaryObject(logComponent, test)
        verify(page)
        notifications.clear()
    }

    function child(name) { return findChild(page, name) }

    function rows() {
        const list = child("logList")
        const found = []
        for (let i = 0; i < list.contentItem.children.length; ++i) {
            const row = list.contentItem.children[i]
            if (row.level !== undefined && row.visible) found.push(row)
        }
        return found.sort((a, b) => a.y - b.y)
    }

    function test_empty_log() {
        compare(child("totalEntries").text, "Total Entries: 0")
        verify(!child("lastUpdate").visible)
        compare(child("logList").count, 0)
    }

    function test_keeps_the_newest_thousand() {
        testSupport.addLogs("entry", 1005, "info")
        tryCompare(model, "count", 1000, 10000)
        compare(child("totalEntries").text, "Total Entries: 1000")
        verify(model.line(0).endsWith("] entry 6"), model.line(0))
        verify(model.line(999).endsWith("] entry 1005"), model.line(999))
        verify(child("lastUpdate").visible)
        verify(/^Last Update: \d\d:\d\d:\d\d$/.test(child("lastUpdate").text), child("lastUpdate").text)
    }

    function test_window_and_core_agree_across_the_cap_and_a_clear() {
        testSupport.addLogs("first", 1500, "info")
        tryVerify(() => model.count === 1000 && model.line(999).endsWith("first 1500"), 10000)
        testSupport.clearLog()
        testSupport.addLogs("second", 1200, "error")
        tryVerify(() => model.count === 1000 && model.line(999).endsWith("second 1200"), 10000)
        compare(model.allLines(), testSupport.coreLines())
        verify(model.line(0).endsWith("] second 201"), model.line(0))
    }

    function test_copy_all() {
        testSupport.addLogs("line", 2, "info")
        tryCompare(model, "count", 2)
        mouseClick(child("copyAllButton"))
        const copied = testSupport.clipboardText()
        verify(/^\[\d\d:\d\d:\d\d\] line 1\n\[\d\d:\d\d:\d\d\] line 2$/.test(copied), JSON.stringify(copied))
        compare(notifications.count, 1)
        compare(notifications.signalArguments[0][0], "All logs copied to clipboard")
        verify(Qt.colorEqual(notifications.signalArguments[0][1], "white"))
    }

    function test_copy_all_of_an_empty_log() {
        testSupport.setClipboardText("left over")
        mouseClick(child("copyAllButton"))
        compare(testSupport.clipboardText(), "")
        compare(notifications.count, 1)
        compare(notifications.signalArguments[0][0], "All logs copied to clipboard")
    }

    function test_time_texts_in_local_time_data() {
        // The tests run with TZ=IST-5:30: 03:35:07 and 15:35:07 UTC.
        return [
            { tag: "morning", epoch: 1709609707, time: "09:05:07" },
            { tag: "evening", epoch: 1709652907, time: "21:05:07" },
        ]
    }

    function test_time_texts_in_local_time(data) {
        testSupport.showEntryAt(data.epoch, "at a fixed time")
        compare(model.count, 1)
        compare(model.line(0), "[" + data.time + "] at a fixed time")
        compare(child("lastUpdate").text, "Last Update: " + data.time)
        tryVerify(() => rows().length === 1 && rows()[0].time === data.time)
    }

    function test_clear_then_one_entry() {
        testSupport.addLogs("old", 3, "info")
        tryCompare(model, "count", 3)
        mouseClick(child("clearLogButton"))
        tryCompare(model, "count", 0)
        compare(testSupport.coreLines(), "")
        verify(!child("lastUpdate").visible)
        testSupport.addLogs("new", 1, "info")
        tryCompare(model, "count", 1)
        verify(model.line(0).endsWith("] new 1"))
        compare(rows().length, 1)
    }

    function test_severity_look() {
        testSupport.addLogs("i", 1, "info")
        testSupport.addLogs("s", 1, "success")
        testSupport.addLogs("e", 1, "error")
        tryCompare(model, "count", 3)
        tryVerify(() => rows().length === 3)
        const expected = [["info_outline", "#4CAF50"], ["check_circle_outline", "#2979FF"], ["error_outline", "#F44336"]]
        const shown = rows()
        for (let i = 0; i < 3; ++i) {
            const icon = findChild(shown[i], "severityIcon")
            compare(icon.name, expected[i][0])
            verify(Qt.colorEqual(icon.color, expected[i][1]), icon.color)
            verify(Qt.colorEqual(findChild(shown[i], "messageText").color, expected[i][1]))
            verify(Qt.colorEqual(findChild(shown[i], "timeText").color, "#9E9E9E"))
        }
    }

    function test_copy_one_entry() {
        testSupport.addLogs("copy me", 1, "success")
        tryVerify(() => rows().length === 1)
        mouseClick(findChild(rows()[0], "copyEntryButton"))
        compare(testSupport.clipboardText(), model.line(0))
        verify(/^\[\d\d:\d\d:\d\d\] copy me 1$/.test(testSupport.clipboardText()))
        compare(notifications.signalArguments[0][0], "Log entry copied to clipboard")
        verify(Qt.colorEqual(notifications.signalArguments[0][1], "#5D4037"))
    }

    function test_auto_scroll_follows_new_entries_only_when_on() {
        const list = child("logList")
        testSupport.addLogs("fill", 60, "info")
        tryVerify(() => list.atYEnd && list.count === 60, 3000, "follows the end while on")

        mouseClick(child("autoScrollSwitch"))
        compare(HomeScreen.autoScroll, false)
        list.positionViewAtBeginning()
        const still = list.contentY
        testSupport.addLogs("more", 5, "info")
        tryCompare(list, "count", 65)
        wait(500)
        compare(list.contentY, still)

        mouseClick(child("autoScrollSwitch"))
        compare(HomeScreen.autoScroll, true)
        wait(300)
        compare(list.contentY, still, "turning it on does not scroll by itself")
        testSupport.addLogs("next", 1, "info")
        tryVerify(() => list.atYEnd, 3000)
    }

    function test_hostile_messages_keep_the_layout() {
        const markup = "<b>bold</b><img src='http://192.0.2.9/x.png'> " + "x".repeat(4000)
        testSupport.addLogs(markup, 1, "error")
        testSupport.addLogs("\u202Eevil\u0001\u0007 tab\there \u05E9\u05DC\u05D5\u05DD", 1, "info")
        tryVerify(() => rows().length === 2)
        const list = child("logList")
        for (const row of rows()) {
            const message = findChild(row, "messageText")
            const copy = findChild(row, "copyEntryButton")
            compare(message.textFormat, Text.PlainText)
            compare(row.width, list.width)
            verify(message.x + message.width <= copy.x, "the message stays left of its copy button")
            verify(message.contentWidth <= message.width + 1, "wrapped, not overflowing")
            verify(copy.x + copy.width <= row.width)
        }
        const wrapped = findChild(rows()[0], "messageText")
        verify(wrapped.lineCount > 10, "a long message wraps onto further lines")
        verify(wrapped.text.startsWith("<b>bold</b>"), "markup is shown as text")
    }
}

import QtQuick
import QtTest
import Tessaline 1.0
import "qrc:/ui"

TestCase {
    id: test
    name: "Window"
    when: windowShown

    property var window: null

    function initTestCase() {
        const component = Qt.createComponent("qrc:/ui/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window)
        tryCompare(window, "visible", true)
    }

    function cleanupTestCase() {
        HomeScreen.selectPage(0)
        window.destroy()
    }

    function entryNamed(label) {
        const bar = findChild(window.contentItem, "sideBar")
        const found = []
        const walk = item => {
            if (item.label === label && item.selected !== undefined) found.push(item)
            for (let i = 0; i < (item.children ? item.children.length : 0); ++i) walk(item.children[i])
        }
        walk(bar)
        return found[0]
    }

    function test_shell() {
        compare(window.title, "FTP Server")
        verify(window.width <= 1280 && window.height <= 800, "fits a 1280x800 screen")
        compare(findChild(window.contentItem, "sideBar").width, 240)
        compare(findChild(window.contentItem, "runningText").text, "Server Stopped")
        verify(Qt.colorEqual(findChild(window.contentItem, "runningText").color, "#9E9E9E"))
    }

    function test_pages_and_an_index_outside_them_shows_home() {
        const loader = findChild(window.contentItem, "page")
        compare(HomeScreen.selectedIndex, 0)
        verify(entryNamed("Home").selected)
        mouseClick(entryNamed("Server Log"))
        compare(HomeScreen.selectedIndex, 2)
        compare(loader.shownPage, 2)
        verify(entryNamed("Server Log").selected)
        verify(!entryNamed("Home").selected)
        mouseClick(entryNamed("Settings"))
        compare(loader.shownPage, 1)
        for (const outside of [3, -1, 42]) {
            HomeScreen.selectPage(outside)
            compare(HomeScreen.selectedIndex, outside)
            compare(HomeScreen.shownPage, 0)
            compare(loader.shownPage, 0)
            for (const label of ["Home", "Settings", "Server Log"]) verify(!entryNamed(label).selected, label)
            verify(findChild(loader.item, "connectionLinksCard") !== null, "the Home page is shown")
        }
        mouseClick(entryNamed("Home"))
        compare(HomeScreen.selectedIndex, 0)
    }

    function test_sidebar_icons() {
        // Icons by name; the "_outlined" forms the font lacks fall back to their plain glyphs.
        compare(Icons.resolvedName("home_filled"), "home_filled")
        compare(Icons.resolvedName("settings_outlined"), "settings")
        compare(Icons.resolvedName("terminal_outlined"), "terminal")
        compare(Icons.resolvedName("person_off_outlined"), "person_off")
        for (const name of ["home", "cloud_done", "cloud_off", "numbers", "lock_open", "visibility_off", "folder_open",
                            "play_arrow", "stop", "folder_shared", "web", "qr_code", "qr_code_scanner", "content_copy",
                            "close", "info_outline", "link", "cloud"])
            verify(Icons.glyph(name).length === 1, name)
        compare(Icons.glyph("no_such_icon_name"), "")
    }

    function test_notification_shows_for_four_seconds() {
        const bar = findChild(window.contentItem, "notification")
        verify(!bar.shown)
        HomeScreen.showNotification("No directory selected", "#F44336")
        tryCompare(bar, "shown", true)
        compare(findChild(bar, "notificationText").text, "No directory selected")
        verify(Qt.colorEqual(bar.color, "#F44336"))
        wait(3500)
        verify(bar.shown, "still shown before 4 seconds")
        tryCompare(bar, "shown", false, 1500)
        tryCompare(bar, "visible", false, 1000)
    }

    function test_state_notifications_take_their_kind_colour() {
        const bar = findChild(window.contentItem, "notification")
        tryCompare(bar, "shown", false, 5000)
        testSupport.setSharedDirectory("")
        HomeScreen.startServers()
        tryCompare(bar, "shown", true, 10000)
        compare(findChild(bar, "notificationText").text, "No directory selected")
        verify(Qt.colorEqual(bar.color, "#F44336"), bar.color)
        testSupport.setSharedDirectory(testSupport.sharedFolder())
        for (const [kind, colour] of [["success", "#4CAF50"], ["removal", "#FF9800"], ["error", "#F44336"]])
            verify(Qt.colorEqual(Theme.notificationColor(kind), colour), kind)
    }
}

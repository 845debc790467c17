import QtQuick
import QtTest
import Tessaline 1.0
import "qrc:/ui"

TestCase {
    id: test
    name: "SettingsPage"
    when: windowShown
    visible: true
    width: 1000
    height: 600

    Component {
        id: settingsComponent
        SettingsContent { width: 900 }
    }

    SignalSpy {
        id: notifications
        target: HomeScreen
        signalName: "notified"
    }

    function press(page, name, expectedText, expectedColor) {
        notifications.clear()
        mouseClick(findChild(page, name))
        tryCompare(notifications, "count", 1, 10000)
        compare(notifications.signalArguments[0][0], expectedText)
        verify(Qt.colorEqual(Theme.notificationColor(notifications.signalArguments[0][1]), expectedColor),
               notifications.signalArguments[0][1])
    }

    function test_add_and_remove_the_folder_menu_entry() {
        const page = createTemporaryObject(settingsComponent, test)
        compare(testSupport.dataFiles(), [])
        // Removing what was never added succeeds too.
        press(page, "removeContextMenuButton", "Context menu removed successfully", "#FF9800")
        compare(testSupport.dataFiles(), [])

        press(page, "addContextMenuButton", "Context menu added successfully", "#4CAF50")
        const added = testSupport.dataFiles()
        verify(added.length > 0)
        verify(added.some(file => file.startsWith("applications/") && file.endsWith(".desktop")), added)
        press(page, "addContextMenuButton", "Context menu added successfully", "#4CAF50")
        compare(testSupport.dataFiles(), added)

        press(page, "removeContextMenuButton", "Context menu removed successfully", "#FF9800")
        compare(testSupport.dataFiles(), [])
        press(page, "removeContextMenuButton", "Context menu removed successfully", "#FF9800")

        // Both buttons stay enabled whatever happened.
        verify(findChild(page, "addContextMenuButton").enabled)
        verify(findChild(page, "removeContextMenuButton").enabled)
    }

    function test_a_failing_operation_shows_its_error() {
        const page = createTemporaryObject(settingsComponent, test)
        testSupport.blockDataFolder(true)
        notifications.clear()
        mouseClick(findChild(page, "addContextMenuButton"))
        tryCompare(notifications, "count", 1, 10000)
        verify(notifications.signalArguments[0][0].startsWith("Error adding context menu: "),
               notifications.signalArguments[0][0])
        verify(Qt.colorEqual(Theme.notificationColor(notifications.signalArguments[0][1]), "#F44336"))
        compare(HomeScreen.isRunning, false)
        testSupport.blockDataFolder(false)
        compare(testSupport.dataFiles(), [])
    }
}

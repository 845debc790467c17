import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tessaline 1.0

// The control window: sidebar on the left, the selected page scrolling on the right.
ApplicationWindow {
    id: window
    title: "FTP Server"
    width: 1180
    height: 760
    minimumWidth: 860
    minimumHeight: 560
    visible: true
    color: Theme.background
    font.family: Theme.fontFamily
    font.pixelSize: 14

    Material.theme: Material.Dark
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.background
    Material.foreground: Theme.textOnBackground

    function showQrCodeDialog(title, link, accent) {
        const dialog = qrDialog.createObject(window.contentItem, { title: title, link: link, accent: accent })
        dialog.closed.connect(() => dialog.destroy())
        dialog.open()
        return dialog
    }

    Component {
        id: qrDialog
        QrCodeDialog {}
    }

    SideBar {
        id: sideBar
        objectName: "sideBar"
        height: parent.height
    }

    Flickable {
        id: pageArea
        objectName: "pageArea"
        anchors.left: sideBar.right
        anchors.right: parent.right
        height: parent.height
        clip: true
        contentWidth: width
        contentHeight: page.height + 2 * Theme.pageMargin
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Loader {
            id: page
            objectName: "page"
            x: Theme.pageMargin
            y: Theme.pageMargin
            width: pageArea.width - 2 * Theme.pageMargin
            readonly property int shownPage: HomeScreen.shownPage
            sourceComponent: shownPage === HomeScreen.SettingsPage ? settingsPage
                           : shownPage === HomeScreen.ServerLogPage ? serverLogPage : homePage
            onShownPageChanged: pageArea.contentY = 0
        }
    }

    Component {
        id: homePage
        HomeContent {}
    }
    Component {
        id: settingsPage
        SettingsContent {}
    }
    Component {
        id: serverLogPage
        ServerLogContent {}
    }

    Notification {
        id: notification
        objectName: "notification"
    }
}

import QtQuick
import QtQuick.Layouts
import Tessaline 1.0

// The fixed left column: the program's icon and name, the three pages, the running indicator.
Rectangle {
    id: sideBar
    width: Theme.sidebarWidth
    color: Theme.surface

    // Label, icon and selected icon of each page, in page order.
    readonly property var navigationItems: [
        { label: "Home", icon: "home", selectedIcon: "home_filled" },
        { label: "Settings", icon: "settings_outlined", selectedIcon: "settings" },
        { label: "Server Log", icon: "terminal_outlined", selectedIcon: "terminal" }
    ]

    ColumnLayout {
        anchors.fill: parent
        anchors.rightMargin: 1
        spacing: 0

        Row {
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 12
            Image {
                id: appIcon
                width: 32
                height: 32
                source: "image://appicon/32"
                sourceSize: Qt.size(32, 32)
                smooth: true
                visible: status === Image.Ready
                anchors.verticalCenter: parent.verticalCenter
            }
            MaterialIcon {
                name: "cloud"
                size: 32
                color: Theme.primary
                visible: !appIcon.visible
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: "Tessaline"
                color: Theme.primary
                font.pixelSize: 18
                font.bold: true
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Rectangle {
            Layout.fillWidth: true
            height: 1
            color: Theme.alpha(Theme.primary, 0.1)
        }

        Column {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 12
            Repeater {
                model: sideBar.navigationItems
                NavigationEntry {
                    width: parent.width
                    index: model.index
                    label: modelData.label
                    icon: modelData.icon
                    selectedIcon: modelData.selectedIcon
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            height: 1
            color: Theme.alpha(Theme.primary, 0.1)
        }
        Row {
            objectName: "runningIndicator"
            Layout.margins: 20
            spacing: 8
            readonly property color tint: HomeScreen.isRunning ? Theme.green : Theme.grey
            Rectangle {
                width: 8
                height: 8
                radius: 4
                color: parent.tint
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "runningText"
                text: HomeScreen.isRunning ? "Server Running" : "Server Stopped"
                color: parent.tint
                font.pixelSize: 14
                font.weight: Font.Medium
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.alpha(Theme.primary, 0.1)
    }
}

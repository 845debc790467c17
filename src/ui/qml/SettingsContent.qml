import QtQuick
import QtQuick.Controls
import Tessaline 1.0

// The Settings page: add or remove the folder menu entry (each press runs its operation; the
// outcome comes back as a notification), let browsers send files, and let them rename, move and
// delete.
Column {
    spacing: 24

    PageHeader {
        title: "Settings"
        subtitle: "Configure application settings"
        icon: "settings"
    }

    Card {
        width: parent.width
        spacing: 16

        Row {
            spacing: 12
            IconSquare {
                icon: "integration_instructions"
                iconColor: "white"
                iconSize: 24
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: "Windows Integration"
                color: "white"
                font.pixelSize: 18
                font.bold: true
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Text {
            text: "Add this app to your Windows context menu for easier sharing."
            font.pixelSize: 14
            color: Theme.grey600
        }

        Item {
            width: parent.width
            height: addButton.implicitHeight
            readonly property real buttonWidth: (width - 16) / 2
            RaisedButton {
                id: addButton
                objectName: "addContextMenuButton"
                width: parent.buttonWidth
                text: "Add to Context Menu"
                iconName: "add_circle_outline"
                color: Theme.primary
                onClicked: HomeScreen.addContextMenuEntry()
            }
            RaisedButton {
                objectName: "removeContextMenuButton"
                x: parent.buttonWidth + 16
                width: parent.buttonWidth
                text: "Remove from Menu"
                iconName: "remove_circle_outline"
                color: Theme.grey700
                onClicked: HomeScreen.removeContextMenuEntry()
            }
        }
    }

    Card {
        objectName: "uploadsCard"
        width: parent.width
        spacing: 16

        Row {
            spacing: 12
            IconSquare {
                icon: "file_upload"
                iconColor: "white"
                iconSize: 24
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: "Uploads"
                color: "white"
                font.pixelSize: 18
                font.bold: true
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Let phones and browsers send files and create folders in the shared folder, and rename, move and delete what is in it, with the same login as FTP. Off at every start."
            font.pixelSize: 14
            color: Theme.grey600
        }

        Item {
            width: parent.width
            height: uploadsSwitch.implicitHeight
            Text {
                text: "Allow uploads from the browser"
                font.pixelSize: 14
                color: "white"
                anchors.verticalCenter: parent.verticalCenter
            }
            Switch {
                id: uploadsSwitch
                objectName: "uploadsSwitch"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checked: HomeScreen.allowUploads
                onToggled: HomeScreen.setAllowUploads(checked)
            }
        }

        Item {
            width: parent.width
            height: Math.max(changesSwitch.implicitHeight, changesLabel.implicitHeight)
            Text {
                id: changesLabel
                width: parent.width - changesSwitch.width - 12
                wrapMode: Text.Wrap
                text: "Allow renaming, moving and deleting from the browser"
                font.pixelSize: 14
                color: "white"
                anchors.verticalCenter: parent.verticalCenter
            }
            Switch {
                id: changesSwitch
                objectName: "changesSwitch"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checked: HomeScreen.allowChanges
                onToggled: HomeScreen.setAllowChanges(checked)
            }
        }
    }
}

import QtQuick
import Tessaline 1.0

// The shared folder, shown only: it comes from the command line or a later launch.
Column {
    spacing: 12

    Row {
        spacing: 8
        MaterialIcon {
            name: "folder_open"
            size: 22
            color: Theme.primary
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: "Shared Directory"
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.primary
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Rectangle {
        width: parent.width
        height: 56
        color: Theme.darkSquare
        radius: 12
        border.width: 1
        border.color: Theme.alpha(Theme.primary, 0.3)

        Row {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 12
            MaterialIcon {
                id: folderIcon
                name: "folder"
                size: 24
                color: "white"
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "sharedDirectoryText"
                width: parent.width - folderIcon.width - parent.spacing
                anchors.verticalCenter: parent.verticalCenter
                text: HomeScreen.hasSharedDirectory ? HomeScreen.sharedDirectory : "No directory selected"
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 15
                elide: Text.ElideRight
                maximumLineCount: 1
                wrapMode: Text.NoWrap
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Tessaline 1.0

// One connection link: what it is for, the link as shown (password as dots), and, while the
// servers run, its QR code, Copy Link and whether a login is needed.
Rectangle {
    id: card
    property color accent
    property string subtitle
    property string icon
    property string link
    property string title
    // Whether this link's server takes files from browsers (the HTTP card says so while it does).
    property bool takesUploads: false
    // The same server by this PC's name on the local network ("http://pc.local:8080"), while
    // it is announced there.
    property string nameLink
    readonly property string shownText: HomeScreen.shownLink(link)

    color: Theme.darkSquare
    radius: 8
    border.width: 1
    border.color: Theme.alpha(accent, 0.3)
    implicitHeight: content.implicitHeight + 2 * 16

    Column {
        id: content
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12

        Row {
            spacing: 12
            Rectangle {
                width: 40
                height: 40
                radius: 20
                color: Theme.alpha(card.accent, 0.1)
                anchors.verticalCenter: parent.verticalCenter
                MaterialIcon {
                    anchors.centerIn: parent
                    name: card.icon
                    size: 22
                    color: card.accent
                }
            }
            Column {
                spacing: 2
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    text: card.title
                    color: "white"
                    font.pixelSize: 16
                    font.bold: true
                }
                Text {
                    text: card.subtitle
                    color: Theme.grey400
                    font.pixelSize: 12
                }
            }
        }

        Rectangle {
            width: parent.width
            height: Math.max(linkText.implicitHeight, copyButton.implicitHeight) + 16
            color: Theme.surface
            radius: 6
            border.width: 1
            border.color: Theme.alpha(card.accent, 0.2)

            Text {
                id: linkText
                objectName: "linkText"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.right: actions.visible ? actions.left : parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: card.shownText
                textFormat: Text.PlainText
                color: Theme.grey300
                font.pixelSize: 13
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Row {
                id: actions
                visible: HomeScreen.isRunning
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                IconButton {
                    objectName: "qrButton"
                    iconName: "qr_code"
                    iconSize: 20
                    iconColor: card.accent
                    tip: "Show QR Code"
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: ApplicationWindow.window.showQrCodeDialog(card.title, card.link, card.accent)
                }
                RaisedButton {
                    id: copyButton
                    objectName: "copyButton"
                    text: "Copy Link"
                    iconName: "content_copy"
                    color: card.accent
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: HomeScreen.copyText(card.link, card.title + " link copied to clipboard", card.accent)
                }
            }
        }

        Rectangle {
            objectName: "nameLinkBox"
            visible: HomeScreen.isRunning && card.nameLink !== ""
            width: parent.width
            height: Math.max(nameText.implicitHeight, nameCopyButton.implicitHeight) + 16
            color: Theme.surface
            radius: 6
            border.width: 1
            border.color: Theme.alpha(card.accent, 0.2)

            Text {
                id: nameText
                objectName: "nameLinkText"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.right: nameCopyButton.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: card.nameLink
                textFormat: Text.PlainText
                color: Theme.grey300
                font.pixelSize: 13
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            RaisedButton {
                id: nameCopyButton
                objectName: "nameCopyButton"
                text: "Copy Link"
                iconName: "content_copy"
                color: card.accent
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                onClicked: HomeScreen.copyText(card.nameLink, card.title + " name link copied to clipboard", card.accent)
            }
        }

        Row {
            objectName: "accessLine"
            visible: HomeScreen.isRunning
            spacing: 6
            MaterialIcon {
                name: HomeScreen.allowAnonymous ? "lock_open" : "lock"
                size: 14
                color: HomeScreen.allowAnonymous ? Theme.green400 : card.accent
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: HomeScreen.allowAnonymous ? "Anonymous login enabled" : "Authentication required"
                font.pixelSize: 12
                color: Theme.grey400
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Row {
            objectName: "uploadsLine"
            visible: HomeScreen.isRunning && card.takesUploads && HomeScreen.allowUploads
            spacing: 6
            MaterialIcon {
                name: "file_upload"
                size: 14
                color: card.accent
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: "Uploads allowed"
                font.pixelSize: 12
                color: Theme.grey400
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Row {
            objectName: "changesLine"
            visible: HomeScreen.isRunning && card.takesUploads && HomeScreen.allowChanges
            spacing: 6
            MaterialIcon {
                name: "edit"
                size: 14
                color: card.accent
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: "Changes allowed"
                font.pixelSize: 12
                color: Theme.grey400
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}

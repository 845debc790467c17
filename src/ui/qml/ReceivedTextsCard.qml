import QtQuick
import QtQuick.Controls
import Tessaline 1.0

// The texts the pages sent to this PC, the newest first, each as plain text (markup shows as its
// characters) with who sent it, when, and a Copy button. Kept in memory only.
Column {
    spacing: 12

    Row {
        spacing: 12
        IconSquare {
            icon: "inbox"
            iconColor: Theme.green400
            iconSize: 24
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: "Received text"
            color: "white"
            font.pixelSize: 18
            font.bold: true
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Repeater {
        objectName: "receivedTextsList"
        model: HomeScreen.receivedTexts
        delegate: Rectangle {
            id: entry
            required property int index
            required property string text
            required property string address
            required property string time
            objectName: "receivedText" + index
            width: parent ? parent.width : 0
            height: content.implicitHeight + 24
            radius: 8
            color: Theme.darkSquare

            Column {
                id: content
                x: 12
                y: 12
                width: parent.width - 24 - copyButton.width
                spacing: 6
                Text {
                    width: parent.width
                    text: entry.address + " · " + entry.time
                    color: Theme.grey400
                    font.pixelSize: 12
                }
                Text {
                    objectName: "receivedTextBody"
                    width: parent.width
                    // A long text shows its first lines; Copy takes all of it.
                    text: entry.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 8
                    elide: Text.ElideRight
                    color: Theme.bodyText
                    font.pixelSize: 14
                }
            }
            IconButton {
                id: copyButton
                objectName: "copyReceivedText"
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.top: parent.top
                anchors.topMargin: 4
                iconName: "content_copy"
                iconSize: 20
                tip: "Copy"
                onClicked: HomeScreen.copyText(HomeScreen.receivedTexts.text(entry.index), "Text copied to clipboard", Theme.green)
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Tessaline 1.0

// A box whose text every open page shows at its top, "Text from the PC", as do pages opened later:
// a link, a note or a code for the phones, without a file.
Column {
    spacing: 12

    Row {
        spacing: 12
        IconSquare {
            icon: "textsms"
            iconColor: Theme.secondary
            iconSize: 24
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: "Send text"
            color: "white"
            font.pixelSize: 18
            font.bold: true
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Text {
        width: parent.width
        text: "It shows at the top of every open page, and of pages opened later."
        color: Theme.grey400
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }

    ScrollView {
        width: parent.width
        height: 112
        TextArea {
            id: box
            objectName: "sendTextBox"
            placeholderText: "Type or paste text"
            placeholderTextColor: Theme.grey600
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            padding: 10
            color: "white"
            font.pixelSize: 14
            background: Rectangle {
                color: Theme.darkSquare
                radius: 8
                border.width: 1
                border.color: box.activeFocus ? Theme.primary : Theme.grey800
            }
        }
    }

    Row {
        spacing: 12
        RaisedButton {
            objectName: "sendTextButton"
            text: "Send"
            iconName: "send"
            color: Theme.primary
            enabled: box.text.trim() !== ""
            onClicked: HomeScreen.sendText(box.text)
        }
        RaisedButton {
            objectName: "clearTextButton"
            text: "Clear"
            iconName: "clear"
            color: Theme.grey700
            enabled: box.text !== ""
            onClicked: box.clear()
        }
    }
}

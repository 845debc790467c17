import QtQuick
import QtQuick.Controls
import Tessaline 1.0

// A labelled one-line text field. Its text is refilled from `value` whenever the window is drawn
// anew from the state; every change of the text goes to `edited` with the complete new text.
Column {
    id: field
    property bool fieldEnabled: true
    property string icon
    property string label
    property string value
    property bool isPassword: false
    property bool revealed: false
    readonly property alias text: input.text
    readonly property alias input: input
    signal edited(string text)

    spacing: 8

    function refill() {
        if (input.text !== value) input.text = value
    }
    onValueChanged: refill()
    Component.onCompleted: refill()
    Connections {
        target: HomeScreen
        function onRebuilt() { field.refill() }
    }

    Row {
        spacing: 8
        MaterialIcon {
            name: field.icon
            size: 16
            color: Theme.primary
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: field.label
            font.pixelSize: 14
            color: Theme.grey400
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Rectangle {
        width: parent.width
        height: 48
        color: Theme.surface
        radius: 8
        border.width: 1
        border.color: field.fieldEnabled ? Theme.alpha(Theme.primary, 0.3) : Theme.grey700

        TextField {
            id: input
            anchors.left: parent.left
            anchors.right: toggle.visible ? toggle.left : parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            enabled: field.fieldEnabled
            background: null
            padding: 0
            topPadding: 0
            bottomPadding: 0
            font.pixelSize: 14
            color: field.fieldEnabled ? "white" : Theme.grey600
            placeholderText: field.label
            placeholderTextColor: Theme.grey600
            selectByMouse: true
            echoMode: field.isPassword && !field.revealed ? TextInput.Password : TextInput.Normal
            passwordCharacter: "\u2022"
            onTextEdited: field.edited(text)
        }
        IconButton {
            id: toggle
            objectName: "visibilityButton"
            visible: field.isPassword
            enabled: field.fieldEnabled
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            iconName: field.revealed ? "visibility" : "visibility_off"
            iconSize: 20
            iconColor: field.fieldEnabled ? Theme.primary : Theme.grey600
            onClicked: field.revealed = !field.revealed
        }
    }
}

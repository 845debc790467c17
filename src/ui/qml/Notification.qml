import QtQuick
import Tessaline 1.0

// The notification bar at the bottom of the window: one message at a time, for 4 seconds, on
// the colour its sender chose. A new message replaces the one shown.
Rectangle {
    id: bar
    property string message
    readonly property bool shown: hideTimer.running

    function show(text, background) {
        message = text
        color = background
        hideTimer.restart()
    }

    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 24
    width: Math.min(label.implicitWidth + 48, parent.width - 48)
    height: label.implicitHeight + 28
    radius: 8
    visible: opacity > 0
    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 150 } }

    Text {
        id: label
        objectName: "notificationText"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, bar.parent.width - 96)
        text: bar.message
        textFormat: Text.PlainText
        // Dark text on light bars (white, cyan), white on the others.
        color: (0.299 * bar.color.r + 0.587 * bar.color.g + 0.114 * bar.color.b) > 0.6 ? "#1E1E1E" : "white"
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }

    Timer {
        id: hideTimer
        interval: 4000
    }

    Connections {
        target: HomeScreen
        function onNotificationRequested(text, color) { bar.show(text, color) }
        function onNotified(text, kind) { bar.show(text, Theme.notificationColor(kind)) }
    }
}

import QtQuick
import Tessaline 1.0

// One activity-log entry: severity icon, time, message (wrapping), and a copy button; all at
// the top of the row.
Item {
    id: row
    property string level
    property string time
    property string message
    property string line
    readonly property color tint: level === "error" ? Theme.errorColor : level === "success" ? Theme.primary : Theme.green
    readonly property string icon: level === "error" ? "error_outline" : level === "success" ? "check_circle_outline" : "info_outline"

    implicitHeight: Math.max(messageText.implicitHeight, 24) + 8

    MaterialIcon {
        id: severityIcon
        objectName: "severityIcon"
        x: 8
        y: 6
        name: row.icon
        size: 16
        color: row.tint
    }
    Text {
        id: timeText
        objectName: "timeText"
        x: severityIcon.x + severityIcon.width + 8
        y: 6
        text: row.time
        font.family: Theme.monospaceFamily
        font.pixelSize: 12
        color: Theme.grey
    }
    Text {
        id: messageText
        objectName: "messageText"
        x: timeText.x + timeText.width + 12
        y: 4
        width: copy.x - x - 8
        text: row.message
        textFormat: Text.PlainText  // request paths come from the network: never markup
        horizontalAlignment: Text.AlignLeft
        font.family: Theme.monospaceFamily
        font.pixelSize: 13
        lineHeight: 1.5
        lineHeightMode: Text.ProportionalHeight
        wrapMode: Text.WrapAnywhere
        color: row.tint
    }
    IconButton {
        id: copy
        objectName: "copyEntryButton"
        anchors.right: parent.right
        anchors.rightMargin: 4
        y: 0
        padding: 5
        iconName: "content_copy"
        iconSize: 14
        iconColor: Theme.grey400
        onClicked: HomeScreen.copyText(row.line, "Log entry copied to clipboard", Theme.entryCopied)
    }
}

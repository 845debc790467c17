import QtQuick
import Tessaline 1.0

// A quiet checklist shown when no device has opened the links a while after the start.
Rectangle {
    id: hint
    color: Theme.alpha(Theme.grey600, 0.15)
    radius: 8
    border.width: 1
    border.color: Theme.alpha(Theme.grey600, 0.4)
    implicitHeight: column.implicitHeight + 24

    Column {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 6

        Row {
            spacing: 8
            MaterialIcon {
                name: "help_outline"
                size: 16
                color: Theme.grey400
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: "No device has opened the links yet. If a phone cannot connect, check that:"
                color: Theme.grey300
                font.pixelSize: 13
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Repeater {
            model: [
                "the phone is on the same network as this PC (not on mobile data or a guest Wi-Fi);",
                "the router does not keep Wi-Fi devices apart (client or AP isolation);",
                "no VPN is on in the phone;",
                "this PC's firewall lets Tessaline in on this network."
            ]
            Text {
                required property string modelData
                width: column.width
                leftPadding: 24
                text: "\u2022 " + modelData
                color: Theme.grey400
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }
    }
}

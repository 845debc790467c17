import QtQuick
import Tessaline 1.0

// Shown above the links when the firewall blocks, or likely blocks, phones: what is wrong in plain
// words, and what opens the way (a button on Windows, the command on Linux).
Rectangle {
    id: card
    color: Theme.alpha(Theme.removalOrange, 0.12)
    radius: 8
    border.width: 1
    border.color: Theme.alpha(Theme.removalOrange, 0.5)
    implicitHeight: column.implicitHeight + 32

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12

        Row {
            width: parent.width
            spacing: 10
            MaterialIcon {
                name: "warning"
                size: 20
                color: Theme.removalOrange
            }
            Text {
                objectName: "firewallText"
                width: parent.width - 30
                text: HomeScreen.firewallText
                textFormat: Text.PlainText
                color: Theme.grey300
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }

        Rectangle {
            objectName: "firewallFixBox"
            visible: HomeScreen.firewallFix !== ""
            width: parent.width
            height: Math.max(fixText.implicitHeight, copyFix.implicitHeight) + 16
            color: Theme.surface
            radius: 6
            Text {
                id: fixText
                objectName: "firewallFixText"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.right: copyFix.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: HomeScreen.firewallFix
                textFormat: Text.PlainText
                font.family: Theme.monospaceFamily
                font.pixelSize: 12
                color: Theme.grey300
                wrapMode: Text.WrapAnywhere
            }
            RaisedButton {
                id: copyFix
                objectName: "firewallCopyButton"
                text: "Copy"
                iconName: "content_copy"
                color: Theme.removalOrange
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                onClicked: HomeScreen.copyText(HomeScreen.firewallFix, "Command copied to clipboard", Theme.removalOrange)
            }
        }

        Row {
            spacing: 12
            RaisedButton {
                objectName: "allowButton"
                visible: HomeScreen.firewallCanAllow
                enabled: !HomeScreen.firewallBusy
                text: "Allow on this network"
                iconName: "security"
                color: Theme.removalOrange
                onClicked: HomeScreen.allowThroughFirewall()
            }
            RaisedButton {
                objectName: "networkSettingsButton"
                visible: HomeScreen.firewallIsPublicNetwork
                text: "Open network settings"
                iconName: "settings"
                color: Theme.grey700
                onClicked: HomeScreen.openNetworkSettings()
            }
            RaisedButton {
                objectName: "checkAgainButton"
                enabled: !HomeScreen.firewallBusy
                text: "Check again"
                iconName: "refresh"
                color: Theme.grey700
                onClicked: HomeScreen.checkFirewall()
            }
        }
    }
}

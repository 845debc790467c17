import QtQuick
import Tessaline 1.0

// The two links other devices use: FTP first, then HTTP; which address they use when this PC
// has several; how many devices came, or a checklist when none did.
Column {
    spacing: 12
    readonly property bool hasAddress: HomeScreen.ftpLink !== ""

    Row {
        spacing: 12
        IconSquare {
            icon: "link"
            iconColor: Theme.primary
            iconSize: 24
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: "Connection Links"
            color: "white"
            font.pixelSize: 18
            font.bold: true
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "devicesLine"
            visible: HomeScreen.devicesConnected > 0
            text: "Opened by " + HomeScreen.devicesConnected + (HomeScreen.devicesConnected === 1 ? " device" : " devices")
            color: Theme.green400
            font.pixelSize: 13
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    FirewallCard {
        objectName: "firewallCard"
        visible: parent.hasAddress && HomeScreen.firewallText !== ""
        width: parent.width
    }

    Text {
        objectName: "noAddressLine"
        visible: !parent.hasAddress
        width: parent.width
        text: "This PC has no network address now: connect it to a network. The links come back on their own."
        color: Theme.errorColor
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }

    LinkAddressChooser {
        visible: parent.hasAddress && HomeScreen.addressChoices.length > 1
    }

    EnhancedLinkCard {
        objectName: "ftpLinkCard"
        visible: parent.hasAddress
        width: parent.width
        accent: Theme.primary
        subtitle: "Connect with an FTP client"
        icon: "folder_shared"
        link: HomeScreen.ftpLink
        title: "FTP Server"
    }
    EnhancedLinkCard {
        objectName: "httpLinkCard"
        visible: parent.hasAddress
        width: parent.width
        accent: Theme.secondary
        subtitle: "Access through a web browser"
        icon: "web"
        link: HomeScreen.httpLink
        nameLink: HomeScreen.httpNameLink
        title: "HTTP Server"
        takesUploads: true
    }

    ConnectionHint {
        objectName: "connectionHint"
        visible: HomeScreen.showConnectionHint
        width: parent.width
    }
}

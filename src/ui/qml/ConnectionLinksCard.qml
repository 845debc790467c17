import QtQuick
import Tessaline 1.0

// The two links other devices use: FTP first, then HTTP.
Column {
    spacing: 12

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
    }

    EnhancedLinkCard {
        objectName: "ftpLinkCard"
        width: parent.width
        accent: Theme.primary
        subtitle: "Connect with an FTP client"
        icon: "folder_shared"
        link: HomeScreen.ftpLink
        title: "FTP Server"
    }
    EnhancedLinkCard {
        objectName: "httpLinkCard"
        width: parent.width
        accent: Theme.secondary
        subtitle: "Access through a web browser"
        icon: "web"
        link: HomeScreen.httpLink
        title: "HTTP Server"
        takesUploads: true
    }
}

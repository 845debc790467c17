import QtQuick
import Tessaline 1.0

// The Home page: status and configuration, the shared folder, the links while sharing, the Start
// and Stop buttons, then text for the pages while sharing and the texts they sent.
Column {
    spacing: 24

    PageHeader {
        title: "Home"
        subtitle: "Manage your file sharing servers"
        icon: "home"
    }

    Card {
        width: parent.width
        ServerStatusCard {
            width: parent.width
        }
        DirectorySelection {
            width: parent.width
        }
    }

    Card {
        width: parent.width
        ConnectionLinksCard {
            objectName: "connectionLinksCard"
            width: parent.width
            visible: HomeScreen.isRunning
        }
        ServerControls {
            width: parent.width
        }
    }

    Card {
        objectName: "sendTextCard"
        width: parent.width
        visible: HomeScreen.isRunning
        SendTextCard {
            width: parent.width
        }
    }

    Card {
        objectName: "receivedTextsCard"
        width: parent.width
        visible: HomeScreen.receivedTexts.count > 0
        ReceivedTextsCard {
            width: parent.width
        }
    }
}

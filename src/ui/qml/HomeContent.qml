import QtQuick
import Tessaline 1.0

// The Home page: status and configuration, the shared folder, the links while sharing, and the
// Start and Stop buttons.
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
}

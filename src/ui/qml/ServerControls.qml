import QtQuick
import Tessaline 1.0

// Start and Stop, side by side; exactly one of them is enabled.
Item {
    implicitHeight: startButton.implicitHeight
    readonly property real buttonWidth: (width - 16) / 2

    RaisedButton {
        id: startButton
        objectName: "startButton"
        width: parent.buttonWidth
        text: "Start Servers"
        iconName: "play_arrow"
        color: Theme.tertiary
        enabled: !HomeScreen.isRunning
        onClicked: HomeScreen.startServers()
    }
    RaisedButton {
        objectName: "stopButton"
        x: parent.buttonWidth + 16
        width: parent.buttonWidth
        text: "Stop Servers"
        iconName: "stop"
        color: Theme.stopRed
        enabled: HomeScreen.isRunning
        onClicked: HomeScreen.stopServers()
    }
}

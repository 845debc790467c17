import QtQuick
import QtQuick.Controls
import Tessaline 1.0

// Whether sharing is on, and the Server Configuration: port, anonymous access, user name and
// password. Edits go straight to the state; nothing can be edited while the servers run.
Rectangle {
    id: card
    readonly property bool running: HomeScreen.isRunning
    readonly property color statusColor: running ? Theme.green400 : Theme.grey700

    color: Theme.surface
    radius: 12
    border.width: 1
    border.color: statusColor
    implicitHeight: content.implicitHeight + 2 * 20

    Column {
        id: content
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 20

        Row {
            spacing: 16
            Rectangle {
                width: 48
                height: 48
                radius: 24
                color: card.statusColor
                anchors.verticalCenter: parent.verticalCenter
                MaterialIcon {
                    anchors.centerIn: parent
                    name: card.running ? "cloud_done" : "cloud_off"
                    size: 24
                    color: "white"
                }
            }
            Column {
                spacing: 4
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "statusTitle"
                    text: card.running ? "Server Running" : "Server Stopped"
                    font.pixelSize: 20
                    font.bold: true
                    color: card.running ? Theme.green400 : Theme.grey400
                }
                Text {
                    text: card.running ? "Your files are now being shared" : "Start the server to begin sharing"
                    font.pixelSize: 14
                    color: card.running ? Theme.alpha(Theme.green400, 0.8) : Theme.grey
                }
            }
        }

        Column {
            width: parent.width
            spacing: 16

            Row {
                spacing: 8
                MaterialIcon {
                    name: "settings"
                    size: 20
                    color: "white"
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: "Server Configuration"
                    color: "white"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    anchors.verticalCenter: parent.verticalCenter
                }
            }

            ConfigField {
                objectName: "portField"
                width: parent.width
                fieldEnabled: !card.running
                icon: "numbers"
                label: "FTP Port"
                value: HomeScreen.ftpPort.toString()
                onEdited: text => HomeScreen.editFtpPort(text)
            }

            Item {
                width: parent.width
                height: anonymousSwitch.implicitHeight
                Row {
                    spacing: 8
                    anchors.verticalCenter: parent.verticalCenter
                    MaterialIcon {
                        name: "person_off_outlined"
                        size: 16
                        color: Theme.primary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: "Allow Anonymous Login"
                        font.pixelSize: 14
                        color: card.running ? Theme.grey600 : Theme.bodyText
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                Switch {
                    id: anonymousSwitch
                    objectName: "anonymousSwitch"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: !card.running
                    checked: HomeScreen.allowAnonymous
                    onToggled: HomeScreen.setAllowAnonymous(checked)
                }
            }

            ConfigField {
                objectName: "usernameField"
                width: parent.width
                fieldEnabled: !card.running && !HomeScreen.allowAnonymous
                icon: "person"
                label: "Username"
                value: HomeScreen.username
                onEdited: text => HomeScreen.editUsername(text)
            }

            ConfigField {
                objectName: "passwordField"
                width: parent.width
                fieldEnabled: !card.running && !HomeScreen.allowAnonymous
                icon: "lock"
                label: "Password"
                isPassword: true
                value: HomeScreen.password
                onEdited: text => HomeScreen.editPassword(text)
            }

            Row {
                objectName: "anonymousNotice"
                visible: HomeScreen.allowAnonymous
                spacing: 8
                MaterialIcon {
                    name: "info_outline"
                    size: 16
                    color: Theme.grey400
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: "Anonymous login enabled. Anyone can connect without a password."
                    font.pixelSize: 12
                    color: Theme.grey400
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}

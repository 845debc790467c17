import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material.impl
import Tessaline 1.0

// A link as a QR code for a phone to scan. Title, link and colour are read once, when the dialog
// is made; later changes of the state do not reach it.
Popup {
    id: dialog
    property string title
    property string link
    property color accent

    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    padding: 0
    background: Item {}
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.54)
    }

    contentItem: Item {
        implicitWidth: panel.width
        implicitHeight: panel.height

        RectangularGlow {
            anchors.fill: panel
            glowRadius: 16
            spread: 0.1
            cornerRadius: panel.radius + glowRadius
            color: Qt.rgba(0, 0, 0, 0.35)
        }
        Rectangle {
            id: panel
            objectName: "qrPanel"
            width: 360
            height: column.implicitHeight + 48
            radius: 20
            color: "white"

            Column {
                id: column
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 16

                Item {
                    width: parent.width
                    height: 40
                    Row {
                        spacing: 12
                        anchors.verticalCenter: parent.verticalCenter
                        IconSquare {
                            icon: "qr_code_scanner"
                            iconColor: dialog.accent
                            iconSize: 24
                            color: Theme.alpha(dialog.accent, 0.1)
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            objectName: "qrTitle"
                            text: dialog.title + " QR Code"
                            color: dialog.accent
                            font.pixelSize: 18
                            font.bold: true
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    IconButton {
                        objectName: "qrCloseButton"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "close"
                        iconColor: Theme.grey
                        onClicked: dialog.close()
                    }
                }

                Item {
                    width: parent.width
                    height: qrBox.height
                    RectangularGlow {
                        anchors.fill: qrBox
                        glowRadius: 10
                        spread: 0.05
                        cornerRadius: qrBox.radius + glowRadius
                        color: Theme.alpha(dialog.accent, 0.12)
                    }
                    Rectangle {
                        id: qrBox
                        width: 204
                        height: 204
                        anchors.horizontalCenter: parent.horizontalCenter
                        radius: 15
                        color: "white"
                        border.width: 2
                        border.color: Theme.alpha(dialog.accent, 0.3)
                        QrCode {
                            objectName: "qrCode"
                            width: 200
                            height: 200
                            anchors.centerIn: parent
                            text: dialog.link
                            color: dialog.accent
                            margin: 10
                        }
                    }
                }

                Rectangle {
                    width: parent.width
                    height: shown.implicitHeight + 20
                    radius: 8
                    color: Theme.alpha(dialog.accent, 0.05)
                    border.width: 1
                    border.color: Theme.alpha(dialog.accent, 0.2)
                    Text {
                        id: shown
                        objectName: "qrLinkText"
                        anchors.fill: parent
                        anchors.margins: 10
                        verticalAlignment: Text.AlignVCenter
                        text: HomeScreen.shownLink(dialog.link)
                        textFormat: Text.PlainText
                        font.family: Theme.monospaceFamily
                        font.pixelSize: 14
                        color: Theme.alpha(dialog.accent, 0.8)
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }

                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Scan with your device to connect"
                    font.italic: true
                    font.pixelSize: 14
                    color: Theme.grey600
                }

                RaisedButton {
                    objectName: "qrCopyButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Copy Link"
                    iconName: "content_copy"
                    color: dialog.accent
                    onClicked: {
                        dialog.close()
                        HomeScreen.copyText(dialog.link, dialog.title + " link copied to clipboard", dialog.accent)
                    }
                }
            }
        }
    }
}

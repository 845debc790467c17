import QtQuick
import QtQuick.Controls

// A raised button of the theme: icon and label in white on a coloured, rounded background, no
// shadow. Disabled: grey 800 with the label at 70 % white.
Button {
    id: control
    property string iconName
    property color color: Theme.primary
    property real radius: 8

    font.pixelSize: 14
    font.weight: Font.Medium
    font.capitalization: Font.MixedCase
    leftPadding: 24
    rightPadding: 24
    topPadding: 16
    bottomPadding: 16
    hoverEnabled: true

    readonly property color foreground: enabled ? "white" : Theme.alpha("white", 0.7)

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            MaterialIcon {
                name: control.iconName
                size: 18
                color: control.foreground
                visible: control.iconName !== ""
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: control.text
                font: control.font
                color: control.foreground
                elide: Text.ElideRight
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    background: Rectangle {
        implicitHeight: 48
        radius: control.radius
        color: !control.enabled ? Theme.grey800
             : control.down ? Qt.darker(control.color, 1.2)
             : control.hovered ? Qt.lighter(control.color, 1.1)
             : control.color
    }
}

import QtQuick
import QtQuick.Controls

// A flat round button showing one icon, with an optional tooltip.
ToolButton {
    id: control
    property string iconName
    property color iconColor: "white"
    property real iconSize: 24
    property string tip

    hoverEnabled: true
    padding: 8
    implicitWidth: iconSize + 2 * padding
    implicitHeight: iconSize + 2 * padding

    contentItem: MaterialIcon {
        name: control.iconName
        size: control.iconSize
        color: control.iconColor
    }
    background: Rectangle {
        radius: width / 2
        color: control.down ? Theme.alpha("white", 0.12) : control.hovered ? Theme.alpha("white", 0.06) : "transparent"
    }

    ToolTip.visible: tip !== "" && hovered
    ToolTip.text: tip
    ToolTip.delay: 500
}

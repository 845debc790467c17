import QtQuick
import Tessaline 1.0

// One sidebar entry: icon, gap 12, label; the selected one tinted, in the primary colour, with a
// bar along its left edge.
Item {
    id: entry
    property int index
    property string label
    property string icon
    property string selectedIcon
    readonly property bool selected: HomeScreen.selectedIndex === index

    implicitHeight: 48

    Rectangle {
        anchors.fill: parent
        color: entry.selected ? Theme.alpha(Theme.primary, 0.1)
             : area.containsMouse ? Theme.alpha("white", 0.04) : "transparent"
    }
    Rectangle {
        width: 3
        height: parent.height
        color: entry.selected ? Theme.primary : "transparent"
    }
    Row {
        anchors.verticalCenter: parent.verticalCenter
        x: 3 + 16
        spacing: 12
        MaterialIcon {
            name: entry.selected ? entry.selectedIcon : entry.icon
            size: 24
            color: entry.selected ? Theme.primary : Theme.grey
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: entry.label
            font.pixelSize: 16
            font.weight: entry.selected ? Font.DemiBold : Font.Normal
            color: entry.selected ? Theme.primary : Theme.grey
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: HomeScreen.selectPage(entry.index)
    }
}

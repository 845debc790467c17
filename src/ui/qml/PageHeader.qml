import QtQuick

// The row that opens each page: the icon on a tinted square, the title above the subtitle.
Row {
    property string title
    property string subtitle
    property string icon

    spacing: 16

    Rectangle {
        width: 48
        height: 48
        radius: 12
        color: Theme.alpha(Theme.primary, 0.1)
        anchors.verticalCenter: parent.verticalCenter
        MaterialIcon {
            anchors.centerIn: parent
            name: icon
            size: 24
            color: Theme.primary
        }
    }
    Column {
        spacing: 4
        anchors.verticalCenter: parent.verticalCenter
        Text {
            text: title
            font.pixelSize: 24
            font.bold: true
            color: Theme.textOnBackground
        }
        Text {
            text: subtitle
            font.pixelSize: 14
            color: Theme.grey600
        }
    }
}

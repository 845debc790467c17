import QtQuick

// An icon on a small rounded square, as the headings of cards and pages show it.
Rectangle {
    property alias icon: glyph.name
    property alias iconColor: glyph.color
    property alias iconSize: glyph.size
    property real padding: 8

    width: glyph.size + 2 * padding
    height: width
    radius: 10
    color: Theme.darkSquare

    MaterialIcon {
        id: glyph
        anchors.centerIn: parent
    }
}

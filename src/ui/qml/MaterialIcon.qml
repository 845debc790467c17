import QtQuick
import Tessaline 1.0

// An icon of the Material icon font, by its name ("home", "content_copy", ...).
Text {
    property string name
    property real size: 24

    text: Icons.glyph(name)
    font.family: Icons.family
    font.pixelSize: size
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    color: "white"
    renderType: Text.QtRendering
}

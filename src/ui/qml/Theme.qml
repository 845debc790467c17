pragma Singleton
import QtQuick
import Tessaline 1.0

// The one dark theme of the window: every colour and text size in one place.
QtObject {
    readonly property color primary: "#2979FF"
    readonly property color textOnPrimary: "black"
    readonly property color secondary: "#00BCD4"
    readonly property color textOnSecondary: "black"
    readonly property color tertiary: "#4CAF50"
    readonly property color errorColor: "#F44336"
    readonly property color textOnError: "black"
    readonly property color surface: "#1E1E1E"
    readonly property color textOnSurface: "white"
    readonly property color background: "#121212"
    readonly property color textOnBackground: "white"
    readonly property color bodyText: "#F0F0F0"

    readonly property color grey: "#9E9E9E"
    readonly property color green: "#4CAF50"
    readonly property color grey300: "#E0E0E0"
    readonly property color grey400: "#BDBDBD"
    readonly property color grey600: "#757575"
    readonly property color grey700: "#616161"
    readonly property color grey800: "#424242"
    readonly property color green400: "#66BB6A"
    readonly property color darkSquare: "#2A2A2A"
    readonly property color stopRed: "#D3463C"
    readonly property color logBox: "#263238"
    readonly property color entryCopied: "#5D4037"
    readonly property color removalOrange: "#FF9800"

    // The bar's colour for a notification of the sharing state, by its kind.
    function notificationColor(kind) {
        return kind === "success" ? green : kind === "removal" ? removalOrange : errorColor
    }

    readonly property string fontFamily: Fonts.family
    readonly property string monospaceFamily: Fonts.monospaceFamily

    readonly property int cardRadius: 12
    readonly property int cardPadding: 24
    readonly property int pageMargin: 30
    readonly property int sidebarWidth: 240

    // `c` (a colour or a colour name) at opacity `a` (0..1).
    function alpha(c, a) {
        const rgb = Qt.darker(c, 1.0)
        return Qt.rgba(rgb.r, rgb.g, rgb.b, a)
    }
}

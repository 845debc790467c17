import QtQuick

// A card of the theme: surface background, radius 12, a faint primary border, no shadow.
Rectangle {
    default property alias content: column.data
    property alias spacing: column.spacing

    color: Theme.surface
    radius: Theme.cardRadius
    border.width: 1
    border.color: Theme.alpha(Theme.primary, 0.1)
    implicitHeight: column.implicitHeight + 2 * Theme.cardPadding

    Column {
        id: column
        x: Theme.cardPadding
        y: Theme.cardPadding
        width: parent.width - 2 * Theme.cardPadding
        spacing: 24
    }
}

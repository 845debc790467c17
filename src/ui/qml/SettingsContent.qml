import QtQuick

Column {
    spacing: 24
    PageHeader {
        title: "Settings"
        subtitle: "Configure application settings"
        icon: "settings"
    }
}

import QtQuick

Column {
    spacing: 24
    PageHeader {
        title: "Server Log"
        subtitle: "View detailed server activity and events"
        icon: "terminal"
    }
}

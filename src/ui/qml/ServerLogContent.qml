import QtQuick
import QtQuick.Controls
import Tessaline 1.0

// The Server Log page: every activity-log entry, oldest first, following new ones while
// Auto-scroll is on; copy one or all, clear.
Column {
    id: pageRoot
    spacing: 24
    readonly property var log: HomeScreen.log

    PageHeader {
        title: "Server Log"
        subtitle: "View detailed server activity and events"
        icon: "terminal"
    }

    Card {
        width: parent.width
        spacing: 16

        Item {
            width: parent.width
            height: 40
            Row {
                spacing: 12
                anchors.verticalCenter: parent.verticalCenter
                IconSquare {
                    icon: "terminal"
                    iconColor: "white"
                    iconSize: 20
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: "Activity Log"
                    color: "white"
                    font.pixelSize: 18
                    font.bold: true
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text {
                    text: "Auto-scroll"
                    font.pixelSize: 14
                    color: Theme.grey400
                    anchors.verticalCenter: parent.verticalCenter
                }
                Switch {
                    objectName: "autoScrollSwitch"
                    checked: HomeScreen.autoScroll
                    onToggled: HomeScreen.autoScroll = checked
                    anchors.verticalCenter: parent.verticalCenter
                }
                IconButton {
                    objectName: "copyAllButton"
                    iconName: "copy_all"
                    tip: "Copy all logs"
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: HomeScreen.copyText(pageRoot.log.allLines(), "All logs copied to clipboard", "white")
                }
                IconButton {
                    objectName: "clearLogButton"
                    iconName: "clear_all"
                    tip: "Clear log"
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: HomeScreen.clearLog()
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 500
            radius: 10
            color: Theme.logBox
            clip: true

            ListView {
                id: list
                objectName: "logList"
                anchors.fill: parent
                anchors.margins: 8
                model: pageRoot.log
                boundsBehavior: Flickable.StopAtBounds
                reuseItems: true
                ScrollBar.vertical: ScrollBar {}
                delegate: LogEntryRow {
                    width: list.width
                    level: model.level
                    time: model.time
                    message: model.message
                    line: model.line
                }

                // 100 ms after new entries, a 200 ms ease-out scroll to the end, while the page
                // is shown and Auto-scroll is on.
                Timer {
                    id: scrollDelay
                    interval: 100
                    onTriggered: list.scrollToEnd()
                }
                NumberAnimation {
                    id: scrollAnimation
                    target: list
                    property: "contentY"
                    duration: 200
                    easing.type: Easing.OutCubic
                }
                function scrollToEnd() {
                    if (!HomeScreen.autoScroll || count === 0) return
                    const from = contentY
                    positionViewAtEnd()
                    const to = contentY
                    contentY = from
                    if (Math.abs(to - from) < 0.5) return
                    scrollAnimation.stop()
                    scrollAnimation.from = from
                    scrollAnimation.to = to
                    scrollAnimation.start()
                }
                Connections {
                    target: pageRoot.log
                    function onRowsInserted() {
                        if (HomeScreen.autoScroll && !scrollDelay.running) scrollDelay.start()
                    }
                }
            }

            // Rows fade into the box over the outer 5 % at the top and the bottom: the box is one
            // solid colour, so a gradient of that colour over the edges does it without drawing
            // the list offscreen first.
            Rectangle {
                anchors.top: parent.top
                width: parent.width
                height: parent.height * 0.05
                radius: 10
                gradient: Gradient {
                    GradientStop { position: 0.0; color: Theme.logBox }
                    GradientStop { position: 1.0; color: Theme.alpha(Theme.logBox, 0) }
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: parent.height * 0.05
                radius: 10
                gradient: Gradient {
                    GradientStop { position: 0.0; color: Theme.alpha(Theme.logBox, 0) }
                    GradientStop { position: 1.0; color: Theme.logBox }
                }
            }
        }

        Item {
            width: parent.width
            height: totalText.implicitHeight
            Text {
                id: totalText
                objectName: "totalEntries"
                text: "Total Entries: " + pageRoot.log.count
                font.pixelSize: 12
                color: Theme.grey400
            }
            Text {
                objectName: "lastUpdate"
                anchors.right: parent.right
                visible: pageRoot.log.count > 0
                text: "Last Update: " + pageRoot.log.lastTime
                font.pixelSize: 12
                color: Theme.grey400
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Tessaline 1.0

// Which of this PC's addresses the links use ("192.168.1.20 · Wi-Fi"), and the others to pick
// from. Shown only when there is more than one.
Row {
    id: chooser
    spacing: 12
    visible: HomeScreen.addressChoices.length > 1

    Text {
        text: "Links use"
        color: Theme.grey400
        font.pixelSize: 13
        anchors.verticalCenter: parent.verticalCenter
    }

    ComboBox {
        id: box
        objectName: "addressChooser"
        model: HomeScreen.addressChoices
        textRole: "text"
        valueRole: "address"
        // The one in use comes first in the list; the box always shows the one the links use,
        // also while a pick is on its way or when it was not taken.
        currentIndex: 0
        displayText: HomeScreen.linkAddressText
        width: Math.min(420, Math.max(260, implicitContentWidth + 64))
        font.pixelSize: 13
        anchors.verticalCenter: parent.verticalCenter
        delegate: ItemDelegate {
            objectName: "addressChoice"
            required property var modelData
            required property int index
            width: box.width
            text: modelData.text
            font.pixelSize: 13
            highlighted: box.highlightedIndex === index
        }
        onActivated: index => {
            const address = HomeScreen.addressChoices[index].address
            // The list comes back with the pick first; until then it shows what was picked.
            if (index !== 0) HomeScreen.useLinkAddress(address)
        }
    }
}

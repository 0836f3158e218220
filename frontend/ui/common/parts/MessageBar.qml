import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Errors the host reports, one dismissible line each, newest last.
ColumnLayout {
    id: bar
    spacing: 0
    property alias model: messages

    function add(text) { messages.append({ text: String(text) }) }
    function dismiss(index) { messages.remove(index) }

    ListModel { id: messages }
    Repeater {
        model: messages
        delegate: Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: row.implicitHeight + 8
            color: "#fde2e1"
            RowLayout {
                id: row
                anchors.fill: parent
                anchors.margins: 4
                Label { text: model.text; color: "firebrick"; Layout.fillWidth: true; wrapMode: Text.Wrap }
                ToolButton { text: "✕"; onClicked: bar.dismiss(index) }
            }
        }
    }
}

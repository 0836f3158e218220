import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// One named fact; the value can be selected and copied.
RowLayout {
    property alias name: label.text
    property alias value: field.text
    Layout.fillWidth: true
    Label {
        id: label
        Layout.preferredWidth: 170
        color: "#555"
    }
    TextEdit {
        id: field
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.WrapAnywhere
        font: label.font
    }
}

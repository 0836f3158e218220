import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Used and free space of one disk as a bar.
ColumnLayout {
    property string disk
    property real total: -1
    property real free: -1
    readonly property bool known: total > 0 && free >= 0
    Layout.fillWidth: true
    spacing: 2

    function gib(bytes) { return (bytes / 1073741824).toFixed(1) + " GiB" }

    Label {
        text: disk + (known ? "   " + gib(free) + " free of " + gib(total) : "   (size unknown)")
    }
    ProgressBar {
        Layout.fillWidth: true
        from: 0
        to: 1
        value: known ? (total - free) / total : 0
    }
}

import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Qt.labs.platform 1.1 as Platform
import "../parts"

// Crash reporting: who the dumps are filed under and where they are kept.
ScrollView {
    id: page
    clip: true
    readonly property string dumpFolder:
        Platform.StandardPaths.writableLocation(Platform.StandardPaths.AppLocalDataLocation).toString().replace(/^file:\/\//, "") + "/crashs"
    property var dumps: []
    property string note: ""

    function refresh() { dumps = ldutil.listFiles(dumpFolder).filter(function (n) { return n.endsWith(".dmp") }) }
    Component.onCompleted: refresh()

    ColumnLayout {
        width: page.availableWidth
        spacing: 12
        Section {
            title: qsTr("Crash reports")
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("Every crash leaves a minidump in the dump folder and uploads it at once, named after the user id (or the dump id when none is set). Dumps of earlier runs are removed at start.")
            }
            RowLayout {
                TextField { id: userId; Layout.fillWidth: true; selectByMouse: true; placeholderText: qsTr("user id for crash reports") }
                Button { text: qsTr("Set"); onClicked: page.note = ldutil.setBreakpadUserId(userId.text) ? qsTr("crash reports now filed under \"%1\"").arg(userId.text || qsTr("the dump id")) : "" }
            }
            Label { text: page.note }
            Fact { name: qsTr("Dump folder"); value: page.dumpFolder }
            Repeater { model: page.dumps; Label { text: modelData } }
            Button { text: qsTr("Refresh"); onClicked: page.refresh() }
        }
    }
}

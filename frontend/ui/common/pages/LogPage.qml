import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../parts"

// The tail of the host's log file.
Page {
    id: page
    property string logPath: ldutil.getWritablePath() + "/log.txt"
    property int lines: 200

    function refresh() {
        var all = ldutil.readString(logPath).split("\n")
        tail.text = all.slice(Math.max(0, all.length - lines)).join("\n")
        tail.cursorPosition = tail.length
    }
    Component.onCompleted: refresh()
    Timer { interval: 2000; repeat: true; running: page.visible && autoRefresh.checked; onTriggered: page.refresh() }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        RowLayout {
            Layout.fillWidth: true
            Label { text: page.logPath; Layout.fillWidth: true; elide: Text.ElideMiddle }
            CheckBox { id: autoRefresh; text: qsTr("follow"); checked: true }
            Button { text: qsTr("Refresh"); onClicked: page.refresh() }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            TextArea { id: tail; readOnly: true; selectByMouse: true; font.family: "monospace"; wrapMode: TextArea.NoWrap }
        }
        RowLayout {
            Layout.fillWidth: true
            TextField { id: line; Layout.fillWidth: true; selectByMouse: true; placeholderText: qsTr("a line for the log") }
            Button { text: qsTr("Append"); enabled: line.text !== ""; onClicked: { ldutil.writeLog(line.text); line.text = "" } }
        }
    }
}

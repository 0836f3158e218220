import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../parts"

// Swap the front end in place, restart the host, manage packs by hand.
ScrollView {
    id: page
    clip: true
    property string result: ""

    ColumnLayout {
        width: page.availableWidth
        spacing: 12
        Section {
            title: qsTr("Reload")
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("Reload takes up a new ui.rcc from %1 (or beside the program) and loads the front end again in this process. Restart ends the host and starts a new one.").arg(ldutil.getWritablePath())
            }
            RowLayout {
                Button { text: qsTr("Reload the front end"); onClicked: ldutil.restart() }
                Button { text: qsTr("Restart the host"); onClicked: ldutil.restart2() }
            }
        }
        Section {
            title: qsTr("Resource packs")
            TextField { id: packPath; Layout.fillWidth: true; selectByMouse: true; placeholderText: qsTr("path of a .rcc file") }
            RowLayout {
                Button { text: qsTr("Register"); onClicked: page.result = "registerRcc: " + ldutil.registerRcc(packPath.text) }
                Button { text: qsTr("Unregister"); onClicked: page.result = "unregisterRcc: " + ldutil.unregisterRcc(packPath.text) }
            }
            Label { text: page.result }
        }
    }
}

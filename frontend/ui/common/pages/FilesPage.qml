import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../parts"

// Browse the writable folder, read a text file, hash a file.
Page {
    id: page
    property alias folder: folderField.text
    property var entries: []
    property string selected: ""

    function list() {
        entries = ldutil.listFiles(folderField.text)
    }
    function pathOf(name) {
        return folderField.text.replace(/\/$/, "") + "/" + name
    }
    Component.onCompleted: {
        folderField.text = ldutil.getWritablePath()
        list()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        RowLayout {
            Layout.fillWidth: true
            TextField { id: folderField; Layout.fillWidth: true; selectByMouse: true; onAccepted: page.list() }
            Button { text: qsTr("List"); onClicked: page.list() }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ListView {
                id: listing
                Layout.preferredWidth: 260
                Layout.fillHeight: true
                clip: true
                model: page.entries
                delegate: ItemDelegate {
                    width: listing.width
                    text: modelData
                    highlighted: page.selected === page.pathOf(modelData)
                    onClicked: page.selected = page.pathOf(modelData)
                    onDoubleClicked: {
                        if (ldutil.listFiles(page.pathOf(modelData)).length > 0) {
                            folderField.text = page.pathOf(modelData)
                            page.list()
                        }
                    }
                }
                ScrollBar.vertical: ScrollBar {}
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                RowLayout {
                    TextField {
                        id: fileField
                        Layout.fillWidth: true
                        selectByMouse: true
                        text: page.selected
                        placeholderText: qsTr("file path")
                    }
                    Button {
                        text: qsTr("Read")
                        onClicked: content.text = ldutil.readString(fileField.text)
                    }
                    Button {
                        text: qsTr("MD5")
                        onClicked: md5.value = ldutil.getMD5(fileField.text) || qsTr("(cannot read)")
                    }
                }
                Fact { id: md5; name: qsTr("MD5") }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    TextArea { id: content; readOnly: true; selectByMouse: true; wrapMode: TextArea.Wrap }
                }
            }
        }
    }
}

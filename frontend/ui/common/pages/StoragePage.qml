import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../parts"

// Upload a local file to object storage and show where it can be fetched.
ScrollView {
    id: page
    clip: true
    property QtObject hub
    property string signedUrl: ""
    property string speed: ""
    property string result: ""

    Connections {
        target: ldutil
        function onSaveOSSAvatarUrl(url) { page.signedUrl = url }
    }
    Connections {
        target: page.hub
        function onNetworkInfo(kind, text) { if (kind === "push_oss") page.speed = text }
    }

    ColumnLayout {
        width: page.availableWidth
        spacing: 12
        Section {
            title: qsTr("Upload")
            TextField { id: filePath; Layout.fillWidth: true; selectByMouse: true; placeholderText: qsTr("local file") }
            TextField { id: objectKey; Layout.fillWidth: true; selectByMouse: true; placeholderText: qsTr("object name, e.g. avatars/me.png") }
            RowLayout {
                CheckBox { id: isSave; checked: true; text: qsTr("keep (report a signed URL)") }
                Button {
                    text: qsTr("Upload")
                    enabled: filePath.text !== "" && objectKey.text !== ""
                    onClicked: {
                        page.signedUrl = ""
                        page.speed = ""
                        page.result = ldutil.pushToOSS(filePath.text, objectKey.text, isSave.checked) ? qsTr("uploaded") : qsTr("failed (see the host's output)")
                    }
                }
            }
            Fact { name: qsTr("Result"); value: page.result }
            Fact { name: qsTr("Signed URL"); value: page.signedUrl }
            Fact { name: qsTr("Speed"); value: page.speed }
        }
        Section {
            title: qsTr("Access key")
            TextField { id: keyId; Layout.fillWidth: true; selectByMouse: true; placeholderText: qsTr("key id (empty keeps the current one)") }
            TextField { id: keySecret; Layout.fillWidth: true; selectByMouse: true; echoMode: TextInput.Password; placeholderText: qsTr("key secret (empty keeps the current one)") }
            Button { text: qsTr("Use these keys"); onClicked: { ldutil.setOssKey(keyId.text, keySecret.text); keyId.text = ""; keySecret.text = "" } }
        }
    }
}

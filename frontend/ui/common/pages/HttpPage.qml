import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../parts"

// Send a GET or POST through the host and see the answer.
Page {
    id: page
    property QtObject hub
    property int lastId: -1
    property int lastStatus: -1
    property string lastBody: ""
    property bool waiting: false

    function headerList() {
        return headersField.text.split("\n").filter(function (line) { return line.trim() !== "" })
    }
    function send(method, url, body) {
        lastStatus = -1
        lastBody = ""
        waiting = true
        lastId = method === "POST" ? ldutil.httpPost(url, headerList(), body) : ldutil.httpGet(url, headerList())
    }

    Connections {
        target: page.hub
        function onResponse(id, body, status) {
            if (id !== page.lastId) return
            page.waiting = false
            page.lastStatus = status
            page.lastBody = body
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        RowLayout {
            Layout.fillWidth: true
            ComboBox { id: method; model: ["GET", "POST"] }
            TextField { id: urlField; Layout.fillWidth: true; selectByMouse: true; placeholderText: "https://" }
            Button {
                text: qsTr("Send")
                enabled: urlField.text !== ""
                onClicked: page.send(method.currentText, urlField.text, bodyField.text)
            }
            Button {
                text: qsTr("Abandon")
                enabled: page.waiting
                onClicked: { ldutil.deleteHttpClient(page.lastId); page.waiting = false }
            }
        }
        Label { text: qsTr("Headers, one per line as Name|value") }
        TextArea { id: headersField; Layout.fillWidth: true; Layout.preferredHeight: 60; selectByMouse: true; placeholderText: "Accept|application/json" }
        Label { text: qsTr("Body (POST)"); visible: method.currentText === "POST" }
        TextArea { id: bodyField; visible: method.currentText === "POST"; Layout.fillWidth: true; Layout.preferredHeight: 60; selectByMouse: true }
        Fact {
            name: qsTr("Answer")
            value: page.waiting ? qsTr("waiting for request %1 …").arg(page.lastId)
                 : page.lastStatus < 0 ? "" : qsTr("request %1: status %2").arg(page.lastId).arg(page.lastStatus)
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            TextArea { readOnly: true; selectByMouse: true; wrapMode: TextArea.Wrap; text: page.lastBody }
        }
    }
}

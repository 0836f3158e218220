import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../parts"

// The network check: interfaces, address, ping and the three probes.
ScrollView {
    id: page
    clip: true
    property QtObject hub
    property var interfaces: []
    property string pingText: ""
    property string downloadReport: ""
    property string uploadReport: ""

    // name@hardware#human name$address¥netmask& for each IPv4 address
    function parseInterfaces(text) {
        var out = []
        var entries = text.split("&")
        for (var i = 0; i < entries.length; ++i) {
            var e = entries[i]
            if (e === "") continue
            var at = e.indexOf("@"), hash = e.indexOf("#", at), dollar = e.indexOf("$", hash), yen = e.indexOf("¥", dollar)
            out.push({ name: e.substring(0, at), hardware: e.substring(at + 1, hash), human: e.substring(hash + 1, dollar),
                       address: e.substring(dollar + 1, yen), netmask: e.substring(yen + 1) })
        }
        return out
    }
    function scan() {
        interfaces = parseInterfaces(ldutil.getNetworkInfo())
        localIp.value = ldutil.getLocalIP() || qsTr("(none)")
    }
    Component.onCompleted: scan()

    Connections {
        target: page.hub
        function onNetworkInfo(kind, text) {
            if (kind === "ping") page.pingText = text
            else if (kind === "download_speed") page.downloadReport = qsTr("downloading at %1").arg(text)
            else if (kind === "download_finished") page.downloadReport = qsTr("finished: %1").arg(text)
            else if (kind === "push_oss") page.uploadReport = qsTr("uploaded at %1").arg(text)
        }
    }

    ColumnLayout {
        width: page.availableWidth
        spacing: 12
        Section {
            title: qsTr("Interfaces")
            Repeater {
                model: page.interfaces
                Fact { name: modelData.human; value: modelData.address + " / " + modelData.netmask + "   (" + modelData.name + ", " + modelData.hardware + ")" }
            }
            Label { visible: page.interfaces.length === 0; text: qsTr("No interface qualifies (up, running, broadcast, multicast, not loopback).") }
            Fact { id: localIp; name: qsTr("Local address") }
            Button { text: qsTr("Scan again"); onClicked: page.scan() }
        }
        Section {
            title: qsTr("Ping")
            RowLayout {
                TextField { id: pingHost; text: "127.0.0.1"; selectByMouse: true; Layout.fillWidth: true }
                SpinBox { id: pingCount; from: 0; to: 20; value: 4 }
                Button { text: qsTr("Ping"); onClicked: ldutil.pingDetection(pingCount.value, pingHost.text) }
            }
            TextArea { Layout.fillWidth: true; readOnly: true; selectByMouse: true; wrapMode: TextArea.Wrap; text: page.pingText; font.family: "monospace" }
        }
        Section {
            title: qsTr("Download probe")
            RowLayout {
                TextField { id: probeUrl; Layout.fillWidth: true; selectByMouse: true; placeholderText: qsTr("URL of a test file") }
                TextField { id: probeName; Layout.preferredWidth: 160; selectByMouse: true; text: "netcheck.bin" }
                Button { text: qsTr("Start"); enabled: probeUrl.text !== ""; onClicked: ldutil.downloadDetection(probeUrl.text, probeName.text) }
            }
            Label { text: page.downloadReport }
        }
        Section {
            title: qsTr("Storage upload probe")
            RowLayout {
                TextField { id: probeUid; Layout.preferredWidth: 140; selectByMouse: true; placeholderText: qsTr("user id") }
                TextField { id: probeFolder; Layout.fillWidth: true; selectByMouse: true; text: "netcheck" }
                Button { text: qsTr("Upload"); onClicked: ldutil.pushOssDetection(probeUid.text, probeFolder.text) }
            }
            Label { text: qsTr("Uploads %1/%2.png from the data folder.").arg(ldutil.getWritablePath()).arg(probeFolder.text); color: "#666" }
            Label { text: page.uploadReport }
        }
        Section {
            title: qsTr("HTTP upload probe")
            RowLayout {
                Button { text: qsTr("Post littlebutterfly.png"); onClicked: { ldutil.postDetection(); postNote.text = qsTr("Sent; the answer and the rate go to the host's debug output.") } }
                Label { id: postNote; Layout.fillWidth: true; wrapMode: Text.Wrap }
            }
        }
    }
}

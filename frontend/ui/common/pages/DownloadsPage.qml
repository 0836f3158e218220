import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../parts"

// The host's download queue: one download at a time, in request order.
Page {
    id: page
    property QtObject hub
    // Played when a download finishes well; set by the window.
    signal finishedWell(string file)

    // Requests in the host's order; the first one is the active download.
    ListModel { id: pending; objectName: "pendingModel" }
    ListModel { id: done; objectName: "doneModel" }
    property alias pendingModel: pending
    property alias doneModel: done
    property bool headFailed: false

    function fileNameOf(url) {
        var path = url.split("?")[0].split("#")[0]
        return decodeURIComponent(path.substring(path.lastIndexOf("/") + 1))
    }
    function request(url, saveName) {
        if (url === "") return
        pending.append({ url: url, name: saveName || fileNameOf(url), received: 0, total: 0, speed: "" })
        ldutil.download(url, saveName)
    }
    function cancel(index) {
        var url = pending.get(index).url
        ldutil.cancelDownload(url)
        // A queued copy leaves at once; the active one reports its end.
        if (index > 0) pending.remove(index)
    }
    function finishHead(state, detail) {
        if (pending.count === 0) return
        var item = pending.get(0)
        done.insert(0, { url: item.url, name: item.name, state: state, detail: detail })
        pending.remove(0)
        headFailed = false
        if (state === "finished") finishedWell(detail)
    }

    Connections {
        target: ldutil
        function onDownloadProgressChanged(bytesReceived, bytesTotal) {
            if (pending.count === 0) return
            pending.setProperty(0, "received", bytesReceived)
            pending.setProperty(0, "total", bytesTotal)
        }
        function onCurrDownloadSpeed(speed, unit) {
            if (pending.count > 0) pending.setProperty(0, "speed", Number(speed).toFixed(1) + " " + unit)
        }
        function onDownloadFailed(reason) {
            page.finishHead("failed", reason)
        }
    }
    Connections {
        target: page.hub
        function onLdError(text) {
            if (text.endsWith(" download failed")) page.headFailed = true
        }
        function onNetworkInfo(kind, text) {
            if (kind === "download_finished")
                page.finishHead(page.headFailed ? "failed" : "finished", text)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: urlField
                objectName: "urlField"
                Layout.fillWidth: true
                selectByMouse: true
                placeholderText: qsTr("URL to download")
                onAccepted: addButton.clicked()
            }
            TextField {
                id: nameField
                Layout.preferredWidth: 180
                selectByMouse: true
                placeholderText: qsTr("save as (optional)")
            }
            Button {
                id: addButton
                text: qsTr("Download")
                onClicked: {
                    page.request(urlField.text.trim(), nameField.text.trim())
                    urlField.text = ""
                    nameField.text = ""
                }
            }
        }
        Label { text: qsTr("Queue"); font.bold: true }
        ListView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(40, Math.min(contentHeight, 260))
            clip: true
            model: pending
            delegate: RowLayout {
                width: ListView.view.width
                ColumnLayout {
                    Layout.fillWidth: true
                    Label { text: model.name + "   " + (index === 0 ? model.speed : qsTr("waiting")); elide: Text.ElideRight; Layout.fillWidth: true }
                    ProgressBar {
                        Layout.fillWidth: true
                        from: 0
                        to: model.total > 0 ? model.total : 1
                        value: model.total > 0 ? model.received : 0
                        indeterminate: index === 0 && model.total <= 0 && model.received > 0
                    }
                }
                Button { text: qsTr("Cancel"); onClicked: page.cancel(index) }
            }
        }
        Label { text: qsTr("Finished"); font.bold: true }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: done
            delegate: Label {
                width: ListView.view.width
                elide: Text.ElideMiddle
                color: model.state === "finished" ? "darkgreen" : "firebrick"
                text: (model.state === "finished" ? "✔ " : "✘ ") + model.name + "  —  " + model.detail
            }
        }
    }
}

import QtQuick 2.15
import QtQuick.Window 2.15

// The smallest complete front end for the Numbra host. The root object must
// be a window (Window or ApplicationWindow): any other root shows nothing.
Window {
    id: root
    visible: true
    width: 640
    height: 400
    title: "Starter"

    // A local server for the two network calls; start one in any folder
    // with: python3 -m http.server 8000 --bind 127.0.0.1
    property string server: "http://127.0.0.1:8000"

    // ---- the four root functions the host calls ----------------------------
    // Parameters without types: the host passes plain values.
    function receiveLdError(error) { show("receiveLdError", [error]) }
    function receiveNetworkInfo(invokeType, text) { show("receiveNetworkInfo", [invokeType, text]) }
    function onGetResponse(id, body, status) {
        show("onGetResponse", [id, status, String(body).length + " characters"])
    }
    function closeWindow() { show("closeWindow", []) }  // before a reload replaces this root

    // Lists a report in the window; console.log goes to standard error.
    function show(name, args) {
        var line = name + "(" + args.join(", ") + ")"
        console.log(line)
        reports.append({ line: line })
    }

    // Signals of the bridge arrive through Connections.
    Connections {
        target: ldutil
        function onUiTip(str) { show("uiTip", [str]) }
        function onDownloadFailed(reason) { show("downloadFailed", [reason]) }
    }

    Component.onCompleted: {
        // 1. A call that answers at once, with its return value.
        var file = ldutil.getWritablePath() + "/starter.txt"
        ldutil.writeString("written by the starter", file)
        show("readString", [ldutil.readString(file)])
        // 2. A call answered later through a root function: onGetResponse.
        //    Headers are an array of "Name|value" strings.
        ldutil.httpGet(server + "/", ["Accept|text/html"])
        // 3. A queued download, answered through signals and root functions;
        //    this file is missing on purpose, so receiveLdError reports it.
        ldutil.download(server + "/missing-on-purpose.txt")
    }

    // 4. A network check answered through receiveNetworkInfo("ping", ...);
    //    it blocks while it runs, so it starts once the window is up.
    Timer { interval: 500; running: true; onTriggered: ldutil.pingDetection(1, "127.0.0.1") }

    ListModel { id: reports }
    Column {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 6
        Text { text: "Edit common/Main.qml and save: run.sh --watch reloads it."; font.bold: true }
        Repeater {
            model: reports
            Text { text: line; width: parent.width; elide: Text.ElideRight; font.family: "monospace" }
        }
    }
}

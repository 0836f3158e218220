import QtQuick 2.15
import QtQuick.Window 2.15

Window {
    id: root
    width: 960
    height: 640
    visible: true
    title: qsTr("Numbra host console")

    property var errors: []
    property string lastNetworkInfo: ""

    FontLoader { id: sans; source: "qrc:/fonts/DejaVuSans.ttf" }

    function receiveLdError(error) {
        errors = errors.concat([String(error)])
    }
    function receiveNetworkInfo(invokeType, error) {
        lastNetworkInfo = invokeType + ": " + error
    }
    function onGetResponse(id, body, status) {
        lastNetworkInfo = "response " + id + " (" + status + ")"
    }
    function closeWindow() {
        root.close()
    }

    Column {
        anchors.centerIn: parent
        spacing: 12
        Text {
            text: "Numbra"
            font.family: sans.name
            font.pixelSize: 40
        }
        Text {
            font.family: sans.name
            text: ldutil.prettyProductName() + " · " + ldutil.currentCpuArchitecture()
        }
        Text {
            font.family: sans.name
            text: "Data folder: " + ldutil.getWritablePath()
        }
        Text {
            visible: $.isDebug
            color: "darkorange"
            text: "debug build " + $.buildInfo
        }
        Text {
            visible: $.isSoftwareMode
            color: "gray"
            text: "software rendering"
        }
        Repeater {
            model: root.errors
            Text { color: "firebrick"; text: modelData }
        }
    }
}

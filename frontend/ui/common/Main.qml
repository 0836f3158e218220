import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import QtMultimedia 5.15
import "pages"
import "parts"

// The Numbra host console: everything the host offers its front end, for
// front-end developers and support engineers on a user's machine.
ApplicationWindow {
    id: root
    objectName: "consoleWindow"
    width: 1100
    height: 720
    visible: true
    title: qsTr("Numbra host console")
    font.family: sans.status === FontLoader.Ready ? sans.name : font.family

    FontLoader { id: sans; source: "qrc:/fonts/DejaVuSans.ttf" }
    FontLoader { source: "qrc:/fonts/DejaVuSans-Bold.ttf" }
    SoundEffect { id: chime; source: "qrc:/music/finished.wav"; volume: 0.6 }

    Hub { id: hub }

    // ---- root functions called by the host ------------------------------------
    function receiveLdError(error) {
        messageBar.add(error)
        hub.ldError(String(error))
    }
    function receiveNetworkInfo(invokeType, error) {
        hub.networkInfo(String(invokeType), String(error))
    }
    function onGetResponse(id, body, status) {
        hub.response(Number(id), String(body), Number(status))
    }
    function closeWindow() {
        root.visible = false
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            Label { text: qsTr("Numbra host console"); font.pixelSize: 18; font.bold: true }
            Label {
                visible: $.isDebug
                text: " DEBUG "
                color: "white"
                font.bold: true
                background: Rectangle { color: "darkorange"; radius: 3 }
            }
            Item { Layout.fillWidth: true }
            Label {
                visible: $.isSoftwareMode
                text: qsTr("software rendering")
                color: "#666"
            }
            Label { text: "   build " + $.buildInfo + " · v" + Qt.application.version; color: "#666" }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Every error the host reports, until dismissed.
        MessageBar { id: messageBar; Layout.fillWidth: true }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            ListView {
                id: nav
                Layout.preferredWidth: 170
                Layout.fillHeight: true
                model: [qsTr("System"), qsTr("Files"), qsTr("Downloads"), qsTr("HTTP"), qsTr("Network check"),
                        qsTr("Analytics"), qsTr("Storage"), qsTr("Crash reports"), qsTr("Log"), qsTr("Reload")]
                currentIndex: 0
                delegate: ItemDelegate {
                    width: nav.width
                    text: modelData
                    highlighted: ListView.isCurrentItem
                    onClicked: nav.currentIndex = index
                }
            }
            Rectangle { Layout.fillHeight: true; width: 1; color: "#ddd" }
            StackLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: nav.currentIndex
                SystemPage {}
                FilesPage {}
                DownloadsPage { hub: hub; onFinishedWell: chime.play() }
                HttpPage { hub: hub }
                NetworkPage { hub: hub }
                AnalyticsPage {}
                StoragePage { hub: hub }
                CrashPage {}
                LogPage {}
                ReloadPage {}
            }
        }
    }
}

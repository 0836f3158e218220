import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import "../parts"

// Drive the analytics client: initialise, track, log in, shut down.
ScrollView {
    id: page
    clip: true
    property string result: ""

    function note(action, ok) { result = action + ": " + (ok === undefined ? qsTr("done") : ok ? qsTr("true") : qsTr("false")) }

    ColumnLayout {
        width: page.availableWidth
        spacing: 12
        Section {
            title: qsTr("Initialise")
            TextField { id: server; Layout.fillWidth: true; selectByMouse: true; placeholderText: qsTr("collector URL, e.g. http://127.0.0.1:8106/sa") }
            RowLayout {
                TextField { id: staging; Layout.fillWidth: true; selectByMouse: true; text: ldutil.getWritablePath() + "/analytics_staging" }
                SpinBox { id: maxRecords; from: 0; to: 100000; value: 200; editable: true }
            }
            RowLayout {
                TextField { id: distinctId; Layout.fillWidth: true; selectByMouse: true; text: ldutil.machineUniqueId() }
                CheckBox { id: isLogin; text: qsTr("is a login id") }
                Button {
                    text: qsTr("Initialise")
                    onClicked: page.note("sensorsInit", ldutil.sensorsInit(staging.text, server.text, distinctId.text, isLogin.checked,
                                                                      maxRecords.value, "console", Screen.width, Screen.height))
                }
            }
        }
        Section {
            title: qsTr("Events")
            RowLayout {
                TextField { id: eventName; Layout.preferredWidth: 200; selectByMouse: true; text: "console_click" }
                TextField { id: eventData; Layout.fillWidth: true; selectByMouse: true; text: "{\"page\":\"analytics\"}" }
            }
            RowLayout {
                Button { text: qsTr("Track"); onClicked: page.note("sensorsTrack", ldutil.sensorsTrack(eventName.text, eventData.text)) }
                Button { text: qsTr("Track and wait"); onClicked: page.note("sensorsTrackSync", ldutil.sensorsTrackSync(eventName.text, eventData.text)) }
                Button { text: qsTr("App install"); onClicked: { ldutil.sensorsAppInstall(); page.note("sensorsAppInstall") } }
            }
            RowLayout {
                TextField { id: userId; Layout.fillWidth: true; selectByMouse: true; placeholderText: qsTr("user id") }
                Button { text: qsTr("Log in"); onClicked: page.note("sensorsLogin", ldutil.sensorsLogin(userId.text)) }
                Button { text: qsTr("Shut down"); onClicked: { ldutil.sensorsShutdown(); page.note("sensorsShutdown") } }
            }
        }
        Label { text: page.result }
    }
}

import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import QtWebEngine 1.10

// The start-up benchmark's front end, loaded by the host and by the bare program
// alike: a window with a web view, and the program ends as soon as the page has
// loaded (exit status 3 when it cannot load).
ApplicationWindow {
    visible: true
    width: 1100
    height: 720
    title: "start-up benchmark"

    WebEngineView {
        anchors.fill: parent
        url: "qrc:/page/index.html"
        onLoadingChanged: {
            if (loadRequest.status === WebEngineView.LoadSucceededStatus)
                Qt.quit()
            else if (loadRequest.status === WebEngineView.LoadFailedStatus)
                Qt.exit(3)
        }
    }
}

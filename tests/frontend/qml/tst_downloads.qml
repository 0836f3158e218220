import QtQuick 2.15
import QtTest 1.15
import "../../../frontend/ui/common/pages"

Item {
    width: 900; height: 600
    ConsoleHarness { id: harness }
    DownloadsPage { id: page; anchors.fill: parent; hub: harness.hub }

    property var progress: []
    Connections {
        target: ldutil
        function onDownloadProgressChanged(received, total) { progress.push(received) }
    }
    SignalSpy { id: finished; target: page; signalName: "finishedWell" }

    TestCase {
        name: "Downloads"
        when: windowShown

        function test_throttledDownloadShowsProgressThenFinishes() {
            verify(testServerUp, "nginx")
            var before = page.doneModel.count
            page.request(testServerUrl + "/slow/console.bin", "")
            compare(page.pendingModel.count, 1)
            tryVerify(function () { return page.pendingModel.count === 1 && page.pendingModel.get(0).received > 0 }, 20000,
                      "the active item shows bytes received")
            tryCompare(page.doneModel, "count", before + 1, 30000)
            compare(page.pendingModel.count, 0)
            compare(page.doneModel.get(0).state, "finished")
            verify(page.doneModel.get(0).detail.endsWith("/console.bin"), page.doneModel.get(0).detail)
            compare(finished.count, 1)
            verify(progress.length > 1, "several progress reports")
            compare(ldutil.getMD5(page.doneModel.get(0).detail), ldutil.getMD5(ldutil.getWritablePath() + "/console.bin"))
        }

        function test_missingFileEndsInTheFinishedListAsFailed() {
            verify(testServerUp, "nginx")
            var before = page.doneModel.count
            page.request(testServerUrl + "/notfound", "missing.bin")
            tryCompare(page.doneModel, "count", before + 1, 20000)
            compare(page.doneModel.get(0).state, "failed")
            compare(page.doneModel.get(0).name, "missing.bin")
        }
    }
}

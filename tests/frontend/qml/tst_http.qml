import QtQuick 2.15
import QtTest 1.15
import "../../../frontend/ui/common/pages"

Item {
    width: 900; height: 600
    ConsoleHarness { id: harness }
    HttpPage { id: page; anchors.fill: parent; hub: harness.hub }

    TestCase {
        name: "Http"
        when: windowShown

        function test_getShowsStatusAndBody() {
            verify(testServerUp, "nginx")
            page.send("GET", testServerUrl + "/notfound", "")
            verify(page.waiting)
            tryCompare(page, "waiting", false, 20000)
            compare(page.lastStatus, 404)
            compare(page.lastBody, "nothing here\n")
        }

        function test_refusedConnectionShowsStatusZero() {
            page.send("GET", "http://127.0.0.1:1/", "")
            tryCompare(page, "waiting", false, 20000)
            compare(page.lastStatus, 0)
            compare(page.lastBody, "")
        }
    }
}

import QtQuick 2.15
import QtTest 1.15
import "../../../frontend/ui/common/pages"

Item {
    width: 900; height: 600
    ConsoleHarness { id: harness }
    NetworkPage { id: page; anchors.fill: parent; hub: harness.hub }

    TestCase {
        name: "Network"
        when: windowShown

        function test_pingOfLoopbackShowsTheSeries() {
            ldutil.pingDetection(2, "127.0.0.1")
            tryVerify(function () { return page.pingText !== "" }, 20000)
            verify(page.pingText.indexOf("Pinging 127.0.0.1 with 32 bytes of data: ") === 0, page.pingText)
            verify(page.pingText.indexOf("Reply from 127.0.0.1") > 0, page.pingText)
        }

        function test_interfaceTextIsParsed() {
            var parsed = page.parseInterfaces("eth0@00:1A:2B:3C:4D:5E#Ethernet$192.168.1.20¥255.255.255.0&eth0@00:1A:2B:3C:4D:5E#Ethernet$10.0.0.2¥255.0.0.0&")
            compare(parsed.length, 2)
            compare(parsed[0].human, "Ethernet")
            compare(parsed[0].address, "192.168.1.20")
            compare(parsed[1].netmask, "255.0.0.0")
            compare(page.parseInterfaces("").length, 0)
        }
    }
}

import QtQuick 2.15
import QtTest 1.15
import "../../../frontend/ui/common/parts"

Item {
    width: 900; height: 600
    ConsoleHarness { id: harness }
    MessageBar { id: bar; width: parent.width }
    Connections { target: harness.hub; function onLdError(text) { bar.add(text) } }

    TestCase {
        name: "Messages"
        when: windowShown

        function test_errorReportShowsAsDismissibleMessage() {
            ldutil.invokeRootOnLdError("something broke")
            compare(bar.model.count, 1)
            compare(bar.model.get(0).text, "something broke")
            ldutil.invokeRootOnLdError("and again")
            compare(bar.model.count, 2)
            bar.dismiss(0)
            compare(bar.model.count, 1)
            compare(bar.model.get(0).text, "and again")
        }
    }
}

import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../parts"

// What the host knows about this machine.
ScrollView {
    id: page
    clip: true
    property var disks: []

    function refresh() {
        os.value = ldutil.prettyProductName() + " (" + ldutil.productType() + " " + ldutil.productVersion() + ")"
        kernel.value = ldutil.kernelType() + " " + ldutil.kernelVersion()
        cpu.value = ldutil.cpuName()
        arch.value = ldutil.currentCpuArchitecture() + " (built for " + ldutil.buildCpuArchitecture() + ", " + ldutil.buildAbi() + ")"
        bits.value = ldutil.osBit() + "-bit"
        gpu.value = ldutil.displayCard() || "—"
        machine.value = ldutil.machineUniqueId()
        boot.value = ldutil.bootUniqueId()
        writable.value = ldutil.getWritablePath()
        home.value = ldutil.getHomePath()
        app.value = ldutil.getCurrPath()
        var list = []
        var names = ldutil.getDiskNames()
        for (var i = 0; i < names.length; ++i)
            list.push({ name: names[i], total: ldutil.getTotalSpace(names[i]), free: ldutil.getFreeSpace(names[i]) })
        disks = list
    }
    Component.onCompleted: refresh()

    ColumnLayout {
        width: page.availableWidth
        spacing: 12
        Section {
            title: qsTr("Operating system and hardware")
            Fact { id: os; name: qsTr("Operating system") }
            Fact { id: kernel; name: qsTr("Kernel") }
            Fact { id: cpu; objectName: "cpuFact"; name: qsTr("Processor") }
            Fact { id: arch; name: qsTr("Architecture") }
            Fact { id: bits; name: qsTr("Operating system bits") }
            Fact { id: gpu; name: qsTr("Display adapter") }
            Fact { id: machine; name: qsTr("Machine id") }
            Fact { id: boot; name: qsTr("Boot id") }
        }
        Section {
            title: qsTr("Folders")
            Fact { id: writable; name: qsTr("Writable (data) folder") }
            Fact { id: home; name: qsTr("Home folder") }
            Fact { id: app; name: qsTr("Program folder") }
        }
        Section {
            title: qsTr("Disks")
            Repeater {
                model: page.disks
                SpaceBar { disk: modelData.name; total: modelData.total; free: modelData.free }
            }
        }
        Button { text: qsTr("Refresh"); onClicked: page.refresh() }
    }
}

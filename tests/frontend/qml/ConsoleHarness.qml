import QtQuick 2.15
import "../../../frontend/ui/common"

// The console's hub, fed from the bridge's root callbacks as the window feeds it.
Item {
    property alias hub: theHub
    Hub { id: theHub }
    Connections {
        target: rootRelay
        function onLdError(text) { theHub.ldError(text) }
        function onNetworkInfo(kind, text) { theHub.networkInfo(kind, text) }
        function onResponse(id, body, status) { theHub.response(id, body, status) }
    }
}

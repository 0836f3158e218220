#pragma once
// The facts behind the bridge's network diagnostics: the interface list text,
// the local IPv4 address and the upload-probe endpoint.
#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QString>

namespace numbra::diagnostics {

/// What the interface list needs to know of one network interface.
struct InterfaceFacts {
    QString name;
    QString hardwareAddress;
    QString humanReadableName;
    QNetworkInterface::InterfaceFlags flags;
    QList<QNetworkAddressEntry> addressEntries;
};

/// The machine's interfaces, in the toolkit's order.
QList<InterfaceFacts> machineInterfaces();

/// True for an interface that is up, running, can broadcast and multicast, is
/// not the loopback and whose human-readable name does not contain "VMware".
bool qualifies(const InterfaceFacts &facts);

/// For each qualifying interface and each of its IPv4 entries:
/// name "@" hardware address "#" human-readable name "$" address "¥" netmask "&".
QString interfaceListText(const QList<InterfaceFacts> &interfaces);

/// The first address that is IPv4, not null and not 127.0.0.1, as text; a null
/// string when there is none.
QString firstLocalIPv4(const QList<QHostAddress> &addresses);

/// The upload-probe endpoint: NUMBRA_PROBE_URL when set, else the build's
/// default (empty unless configured: then no probe is sent).
QString probeEndpointUrl();

/// The file name of the upload-probe file in the application data folder.
inline QString probeFileName() { return QStringLiteral("littlebutterfly.png"); }

}  // namespace numbra::diagnostics

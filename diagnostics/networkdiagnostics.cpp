/*
 * Gathers the machine's network interfaces, filters them and renders them as one delimited text.
 * It also picks the first usable local IPv4 address and resolves the upload-probe endpoint.
 * machineInterfaces copies what Qt reports into plain InterfaceFacts; qualifies and
 * interfaceListText then work only on those facts, independent of the live system.
 */
#include "diagnostics/networkdiagnostics.h"

namespace numbra::diagnostics {
namespace {

#ifndef NUMBRA_DEFAULT_PROBE_URL
// The build may define the macro; otherwise the default endpoint is empty.
#define NUMBRA_DEFAULT_PROBE_URL ""
#endif
// From the build configuration; empty unless the build sets one.
const char kDefaultProbeUrl[] = NUMBRA_DEFAULT_PROBE_URL;

}  // namespace

QList<InterfaceFacts> machineInterfaces() {
    QList<InterfaceFacts> out;
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces())
        out.append({i.name(), i.hardwareAddress(), i.humanReadableName(), i.flags(), i.addressEntries()});
    return out;
}

bool qualifies(const InterfaceFacts &facts) {
    // All four flags must be set; one missing flag excludes the interface.
    const QNetworkInterface::InterfaceFlags required = QNetworkInterface::IsUp | QNetworkInterface::IsRunning |
                                                       QNetworkInterface::CanBroadcast |
                                                       QNetworkInterface::CanMulticast;
    // The name match is case-sensitive, so "vmware" would still qualify.
    return (facts.flags & required) == required && !facts.flags.testFlag(QNetworkInterface::IsLoopBack) &&
           !facts.humanReadableName.contains(QLatin1String("VMware"), Qt::CaseSensitive);
}

QString interfaceListText(const QList<InterfaceFacts> &interfaces) {
    QString text;
    for (const InterfaceFacts &facts : interfaces) {
        if (!qualifies(facts)) continue;
        // An interface with only IPv6 entries contributes nothing.
        for (const QNetworkAddressEntry &entry : facts.addressEntries) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
            // Every entry ends in "&", so entries can simply be concatenated and split on that
            // character.
            text += facts.name + QStringLiteral("@") + facts.hardwareAddress + QStringLiteral("#") +
                    facts.humanReadableName + QStringLiteral("$") + entry.ip().toString() + QStringLiteral("¥") +
                    entry.netmask().toString() + QStringLiteral("&");
        }
    }
    return text;
}

QString firstLocalIPv4(const QList<QHostAddress> &addresses) {
    const QHostAddress loopback(QHostAddress::LocalHost);
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isNull() && address != loopback)
            return address.toString();
    }
    return QString();
}

QString probeEndpointUrl() {
    const QString configured = qEnvironmentVariable("NUMBRA_PROBE_URL");
    // An environment variable that is set but empty counts as unset.
    return configured.isEmpty() ? QString::fromLatin1(kDefaultProbeUrl) : configured;
}

}  // namespace numbra::diagnostics

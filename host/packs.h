#pragma once
// Resource packs: compiled .rcc files whose content appears under "qrc:".
#include <QString>
#include <QStringList>

namespace numbra::host::packs {

/// The packs the host looks for, in registration order.
const QStringList &packNames();

/// Registers the pack at path under an empty map root.
bool registerRcc(const QString &path);
/// Unregisters the pack registered from exactly this path.
bool unregisterRcc(const QString &path);

/// Registers every pack from the first of its four start-up places that works:
/// the application data folder, the application folder, the developer pack
/// folder and the developer's second output folder.
void registerStartupPacks(const QString &appDataFolder, const QString &appFolder, const QString &devFolder,
                          const QString &homeFolder);

}  // namespace numbra::host::packs

/*
 * Registers the host's three resource packs at start-up, trying a fixed list of folders for each
 * pack.
 */
#include "app/packs.h"

#include <QDebug>
#include <QResource>

namespace numbra::packs {

const QStringList &packNames() {
    static const QStringList names{QStringLiteral("font.rcc"), QStringLiteral("music.rcc"),
                                   QStringLiteral("ui.rcc")};
    return names;
}

bool registerRcc(const QString &path) { return QResource::registerResource(path, QString()); }

bool unregisterRcc(const QString &path) { return QResource::unregisterResource(path, QString()); }

void registerStartupPacks(const QString &appDataFolder, const QString &appFolder, const QString &devFolder,
                          const QString &homeFolder) {
    for (const QString &name : packNames()) {
        // For each pack, the folders are tried in this order: app data, the application folder,
        // the developer folder, then a path under home. The first success ends the search, and
        // only the first two log it. A failure at the last path is not reported.
        if (registerRcc(appDataFolder + "/" + name)) {
            qDebug() << QString("registerResource:" + appDataFolder + "/" + name + " success!");
        } else if (registerRcc(appFolder + "/" + name)) {
            qDebug() << QString("registerResource:" + appFolder + "/" + name + " success!");
        } else if (!registerRcc(devFolder + "/" + name)) {
            registerRcc(homeFolder + "/dezeduzav-qml/rcc/dist_cocos/" + name);
        }
    }
}

}  // namespace numbra::packs

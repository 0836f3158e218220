#include "host/packs.h"

#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QResource>

namespace numbra::host::packs {

const QStringList &packNames() {
    static const QStringList names{QStringLiteral("font.rcc"), QStringLiteral("music.rcc"),
                                   QStringLiteral("ui.rcc")};
    return names;
}

namespace {

// Packs registered through registerRcc, by path. The toolkit takes a pack off
// its list whenever it finds it, but answers false while anything (the QML
// engine, an open file) still holds data of the pack; the pack is unloaded all
// the same, so that answer is not a failure.
QMutex s_registeredLock;
QHash<QString, int> s_registered;

}  // namespace

bool registerRcc(const QString &path) {
    if (!QResource::registerResource(path, QString())) return false;
    QMutexLocker lock(&s_registeredLock);
    ++s_registered[path];
    return true;
}

bool unregisterRcc(const QString &path) {
    const bool unloaded = QResource::unregisterResource(path, QString());
    QMutexLocker lock(&s_registeredLock);
    auto it = s_registered.find(path);
    if (it == s_registered.end()) return unloaded;
    if (--it.value() == 0) s_registered.erase(it);
    return true;
}

void registerStartupPacks(const QString &appDataFolder, const QString &appFolder, const QString &devFolder,
                          const QString &homeFolder) {
    for (const QString &name : packNames()) {
        if (registerRcc(appDataFolder + "/" + name)) {
            qDebug() << QString("registerResource:" + appDataFolder + "/" + name + " success!");
        } else if (registerRcc(appFolder + "/" + name)) {
            qDebug() << QString("registerResource:" + appFolder + "/" + name + " success!");
        } else if (!registerRcc(devFolder + "/" + name)) {
            registerRcc(homeFolder + "/dezeduzav-qml/rcc/dist_cocos/" + name);
        }
    }
}

}  // namespace numbra::host::packs

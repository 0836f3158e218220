/*
 * Turns the per-user configuration file into flags and derives the application name and the
 * developer pack folder.
 */
#include "host/config.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include "files/fileservices.h"

namespace numbra::host::config {

Flags readConfig(const QString &path) {
    Flags flags;
    const QString text = files::readString(path);
    if (text.isEmpty()) {
        // An empty text may mean missing, unreadable or oversized. The default is written in each
        // case, the write's result is ignored and the flags stay all false.
        files::writeString(QString::fromLatin1(kDefaultConfig), path);
        return flags;
    }
    return parseConfig(text);
}

Flags parseConfig(const QString &text) {
    Flags flags;
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    if (object.contains(QStringLiteral("isDebug"))) flags.isDebug = object.value(QStringLiteral("isDebug")).toBool(false);
    if (object.contains(QStringLiteral("isForceSoftwareMode")))
        flags.isForceSoftwareMode = object.value(QStringLiteral("isForceSoftwareMode")).toBool(false);
    return flags;
}

QString applicationName(bool isDebug) {
    // The name becomes the application name in the reload code and so changes the application data
    // folder.
    return isDebug ? QStringLiteral("NumbraTest") : QStringLiteral("Numbra");
}

QString developerPackFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QStringLiteral("/dezeduzav-qml/rcc/dist");
}

}  // namespace numbra::host::config

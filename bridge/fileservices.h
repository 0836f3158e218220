#pragma once
// Text files, folders, hashes, archives and protected content for the front
// end, which has no file access of its own. Every function reports failure
// through its result and, where the front end must be told, through the
// bridge's uiTip signal or its receiveLdError root callback.
#include <QString>
#include <QStringList>

class LDUtil;

namespace numbra::files {

QString readString(LDUtil *util, const QString &path);
bool writeString(const QString &str, const QString &path);
QStringList listFiles(const QString &path);
bool fileExists(const QString &path);
QString getMD5(LDUtil *util, const QString &path);
bool rmDir(LDUtil *util, const QString &path);
bool deleteFile(LDUtil *util, const QString &path);
bool unzip(LDUtil *util, const QString &path, const QString &dest);
bool decodeXXTea(LDUtil *util, const QString &path, const QString &dest, const QString &key);

/// Makes sure the folder holding path exists; false when it cannot be created.
bool ensureParentFolder(const QString &path);

}  // namespace numbra::files

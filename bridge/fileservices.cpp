/*
 * Backs the front end's file access: UTF-8 text reading and writing, folder listing, MD5 digests,
 * file and folder removal, zip extraction and XXTEA decryption. The functions that take an LDUtil
 * pointer pass caught exceptions to the front end through invokeRootOnLdError, and some also emit
 * uiTip. A null pointer silences both. unzip lists an archive's entries first and extracts only
 * those that resolve inside the destination. decodeXXTea reads the whole source into memory and
 * writes the plaintext up to its first zero byte.
 */
#include "bridge/fileservices.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QException>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QUnhandledException>
#include <quazip/JlCompress.h>
#include <quazip/quazip.h>

#include "bridge/ldutil.h"
#include "bridge/xxtea.h"

namespace numbra::files {
namespace {

// A null util is allowed; the report is then dropped.
void reportError(LDUtil *util, const QString &text) {
    if (util) util->invokeRootOnLdError(text);
}

QString describe(const QException &e) { return QString::fromUtf8(e.what()); }

// An archive entry may name a path outside the destination ("../x", "/x").
// Such entries are never extracted.
bool entryStaysInside(const QDir &destination, const QString &entry) {
    // Empty, absolute and backslash-led entries are refused outright. For example, with
    // destination /d, the entry "../x" cleans to "/x", which does not start with "/d/". When the
    // root already ends in '/', as "/" does, no second slash is appended.
    if (entry.isEmpty() || QDir::isAbsolutePath(entry) || entry.startsWith('\\')) return false;
    const QString root = QDir::cleanPath(destination.absolutePath());
    const QString target = QDir::cleanPath(destination.absoluteFilePath(entry));
    return target.startsWith(root.endsWith('/') ? root : root + '/');
}

}  // namespace

// True when the folder already exists or mkpath creates it.
bool ensureParentFolder(const QString &path) {
    const QString folder = QFileInfo(path).absolutePath();
    QDir dir(folder);
    return dir.exists() || dir.mkpath(folder);
}

QString readString(LDUtil *util, const QString &path) {
    QString text;
    try {
        qDebug() << "read file:" << path;
        QFile file(path);
        // A missing or unopenable file gives an empty string, exactly as an empty file would.
        if (file.exists() && file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            QTextStream in(&file);
            in.setCodec("UTF-8");
            text = in.readAll();
            file.close();
        }
    } catch (const QUnhandledException &e) {
        reportError(util, describe(e));
    }
    return text;
}

bool writeString(const QString &str, const QString &path) {
    if (!ensureParentFolder(path)) return false;
    try {
        qDebug() << "write file:" << path;
        QFile file(path);
        // Truncate keeps a shorter text from leaving the old file's tail behind.
        if (file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
            QTextStream out(&file);
            out.setCodec("UTF-8");
            out << str;
            out.flush();
            file.close();
        }
    } catch (const QUnhandledException &e) {
        qDebug() << describe(e);
    }
    return true;
}

QStringList listFiles(const QString &path) {
    QFileInfo info(path);
    // An empty path or a non-folder gives an empty list.
    if (path.isEmpty() || !info.isDir()) return {};
    QStringList names = QDir(path).entryList();
    // entryList includes "." and "..", which are removed here.
    names.removeAll(QStringLiteral("."));
    names.removeAll(QStringLiteral(".."));
    return names;
}

bool fileExists(const QString &path) { return QFile::exists(path); }

QString getMD5(LDUtil *util, const QString &path) {
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return QString();
        // The whole file is read into memory before hashing. The digest is returned as lowercase
        // hex.
        const QByteArray digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5);
        file.close();
        return QString::fromLatin1(digest.toHex());
    } catch (const QUnhandledException &e) {
        reportError(util, describe(e));
    }
    return QString();
}

bool rmDir(LDUtil *util, const QString &path) {
    try {
        // An empty path would name the current folder and empty it.
        if (path.isEmpty()) return false;
        return QDir(path).removeRecursively();
    } catch (const QException &e) {
        if (util) emit util->uiTip(QStringLiteral("删除文件失败") + describe(e));
        reportError(util, describe(e));
        qDebug() << describe(e);
    }
    return false;
}

bool deleteFile(LDUtil *util, const QString &path) {
    try {
        return QFile::remove(path);
    } catch (const QException &e) {
        if (util) emit util->uiTip(QStringLiteral("删除文件失败") + describe(e));
        reportError(util, describe(e));
        qDebug() << describe(e);
    }
    return false;
}

bool unzip(LDUtil *util, const QString &path, const QString &dest) {
    try {
        if (!QFile::exists(path)) {
            if (util) emit util->uiTip(QStringLiteral("将要解压的文件不存在!"));
            return false;
        }
        QStringList entries;
        {
            QuaZip zip(path);
            if (zip.open(QuaZip::mdUnzip)) {
                entries = zip.getFileNameList();
                zip.close();
            }
        }
        // An empty dest is checked against the current folder, while extraction receives dest
        // exactly as given.
        const QDir destination(dest.isEmpty() ? QDir::currentPath() : dest);
        QStringList safe;
        for (const QString &entry : qAsConst(entries)) {
            if (entryStaysInside(destination, entry)) safe << entry;
        }
        // When every entry is inside, the archive is extracted whole. When only some are, just
        // those are extracted, and when none are, nothing is. If listing failed, both lists are
        // empty and extractDir is still tried.
        if (safe.size() == entries.size()) {
            JlCompress::extractDir(path, dest);
        } else if (!safe.isEmpty()) {
            JlCompress::extractFiles(path, safe, dest);
        }
    } catch (const QException &e) {
        reportError(util, describe(e));
    }
    return true;
}

bool decodeXXTea(LDUtil *util, const QString &path, const QString &dest, const QString &key) {
    if (!QFile::exists(path)) return false;
    QFile source(path);
    try {
        if (!source.open(QIODevice::ReadOnly)) return true;
        QFile target(dest);
        if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            if (util) emit util->uiTip(QStringLiteral("无法保存文件!"));
            source.close();
            return false;
        }
        const QByteArray data = source.readAll();
        QByteArray plaintext;
        // The key is passed as local 8-bit bytes. The output file is opened and truncated before
        // decryption, so a failed decryption leaves it empty.
        if (xxtea::decrypt(data, key.toLocal8Bit(), &plaintext)) {
            const int zero = plaintext.indexOf('\0');
            target.write(zero < 0 ? plaintext : plaintext.left(zero));
        }
        target.close();
        source.close();
        return true;
    } catch (const QException &e) {
        source.close();
        reportError(util, describe(e));
    }
    return false;
}

}  // namespace numbra::files

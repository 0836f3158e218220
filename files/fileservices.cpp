#include "files/fileservices.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include "files/xxtea.h"

namespace numbra::files {
namespace {

Result failure(FileError code, const QString &message) { return Result::failure(code, message.toStdString()); }

// An archive entry may name a path outside the destination ("../x", "/x").
// Such entries are never extracted.
bool entryStaysInside(const QDir &destination, const QString &entry) {
    if (entry.isEmpty() || QDir::isAbsolutePath(entry) || entry.startsWith('\\')) return false;
    const QString root = QDir::cleanPath(destination.absolutePath());
    const QString target = QDir::cleanPath(destination.absoluteFilePath(entry));
    return target.startsWith(root.endsWith('/') ? root : root + '/');
}

/// Writes bytes to path through a temporary file beside it; the old file is
/// replaced only when everything was written. Missing folders on the way are
/// made when makeFolders is set.
Result saveBytes(const QString &path, const QByteArray &bytes, bool makeFolders) {
    if (makeFolders && !ensureParentFolder(path)) {
        return failure(FolderFailed, path + QStringLiteral(": folder cannot be created"));
    }
    const QFileInfo info(path);
    if (info.isDir()) return failure(SaveFailed, path + QStringLiteral(": is a folder"));
    if (info.exists() && !info.isFile()) {
        // A device or a pipe cannot be replaced by a rename: write to it.
        QFile device(path);
        if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || device.write(bytes) != bytes.size()) {
            return failure(SaveFailed, path + ": " + device.errorString());
        }
        return Result::success();
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return failure(SaveFailed, path + ": " + file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return failure(SaveFailed, path + ": " + reason);
    }
    return Result::success();
}

/// Extracts every entry of the open archive into staging; entries outside it
/// are skipped. Fails on a link entry, an unreadable or damaged entry.
Result extractAll(QuaZip &zip, const QDir &staging) {
    char buffer[64 * 1024];
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info)) return failure(NotAnArchive, QStringLiteral("entry information unreadable"));
        if (info.isSymbolicLink()) return failure(UnsafeEntry, info.name + QStringLiteral(": symbolic link refused"));
        if (!entryStaysInside(staging, info.name)) {
            qDebug() << "unzip: skipped entry outside the destination:" << info.name;
            continue;
        }
        const QString target = staging.absoluteFilePath(info.name);
        if (info.name.endsWith('/') || info.name.endsWith('\\')) {
            if (!QDir().mkpath(target)) return failure(FolderFailed, target + QStringLiteral(": cannot be created"));
            continue;
        }
        if (!ensureParentFolder(target)) return failure(FolderFailed, target + QStringLiteral(": folder cannot be created"));
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly)) return failure(NotAnArchive, info.name + QStringLiteral(": cannot be read"));
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return failure(SaveFailed, target + ": " + out.errorString());
        }
        for (;;) {
            const qint64 n = entry.read(buffer, sizeof buffer);
            if (n < 0) return failure(NotAnArchive, info.name + QStringLiteral(": damaged"));
            if (n == 0) break;
            if (out.write(buffer, n) != n) return failure(SaveFailed, target + ": " + out.errorString());
        }
        out.close();
        entry.close();
        // Closing checks the entry's CRC-32 against what was read.
        if (entry.getZipError() != UNZ_OK) return failure(NotAnArchive, info.name + QStringLiteral(": damaged"));
    }
    if (zip.getZipError() != UNZ_OK) return failure(NotAnArchive, QStringLiteral("archive damaged"));
    return Result::success();
}

/// Moves every file under staging to the same place under dest. A file that
/// is replaced is kept aside until all moves succeeded; on a failure every
/// move is undone.
Result moveIntoPlace(const QDir &staging, const QDir &dest) {
    struct Move {
        QString target;
        QString backup;  // empty: there was no file before
    };
    QList<Move> done;
    auto rollBack = [&done] {
        for (auto it = done.crbegin(); it != done.crend(); ++it) {
            QFile::remove(it->target);
            if (!it->backup.isEmpty()) QFile::rename(it->backup, it->target);
        }
    };
    QDirIterator walk(staging.absolutePath(), QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString source = walk.next();
        const QString relative = staging.relativeFilePath(source);
        const QString target = dest.absoluteFilePath(relative);
        Move move{target, QString()};
        if (!ensureParentFolder(target)) {
            rollBack();
            return failure(FolderFailed, target + QStringLiteral(": folder cannot be created"));
        }
        if (QFileInfo::exists(target)) {
            move.backup = target + QStringLiteral(".numbra-old");
            QFile::remove(move.backup);
            if (!QFile::rename(target, move.backup)) {
                rollBack();
                return failure(SaveFailed, target + QStringLiteral(": cannot be replaced"));
            }
        }
        if (!QFile::rename(source, target)) {
            if (!move.backup.isEmpty()) QFile::rename(move.backup, target);
            rollBack();
            return failure(SaveFailed, target + QStringLiteral(": cannot be written"));
        }
        done << move;
    }
    // Folders that were empty in the archive.
    QDirIterator folders(staging.absolutePath(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
    while (folders.hasNext()) QDir().mkpath(dest.absoluteFilePath(staging.relativeFilePath(folders.next())));
    for (const Move &move : qAsConst(done)) {
        if (!move.backup.isEmpty()) QFile::remove(move.backup);
    }
    return Result::success();
}

}  // namespace

bool ensureParentFolder(const QString &path) {
    const QString folder = QFileInfo(path).absolutePath();
    QDir dir(folder);
    return dir.exists() || dir.mkpath(folder);
}

QString readString(const QString &path) {
    qDebug() << "read file:" << path;
    QFile file(path);
    if (!file.exists()) return QString();
    if (file.size() > kMaxTextFileSize) {
        qDebug() << "read file: too large to read as text:" << path << file.size() << "bytes";
        return QString();
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    QTextStream in(&file);
    in.setCodec("UTF-8");
    return in.readAll();
}

Result writeString(const QString &str, const QString &path) {
    qDebug() << "write file:" << path;
    QByteArray bytes = str.toUtf8();
#ifdef Q_OS_WIN
    // The text convention of the platform, as a text-mode stream writes it.
    bytes.replace("\n", "\r\n");
#endif
    return saveBytes(path, bytes, true);
}

QStringList listFiles(const QString &path) {
    QFileInfo info(path);
    if (path.isEmpty() || !info.isDir()) return {};
    QStringList names = QDir(path).entryList();
    names.removeAll(QStringLiteral("."));
    names.removeAll(QStringLiteral(".."));
    return names;
}

bool fileExists(const QString &path) { return QFile::exists(path); }

QString getMD5(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    char buffer[256 * 1024];
    for (;;) {
        const qint64 n = file.read(buffer, sizeof buffer);
        if (n < 0) return QString();
        if (n == 0) break;
        hash.addData(buffer, static_cast<int>(n));
    }
    return QString::fromLatin1(hash.result().toHex());
}

bool rmDir(const QString &path) {
    // An empty path would name the current folder and empty it.
    if (path.isEmpty()) return false;
    return QDir(path).removeRecursively();
}

bool deleteFile(const QString &path) { return QFile::remove(path); }

Result unzip(const QString &path, const QString &dest) {
    if (!QFile::exists(path)) return failure(NotFound, path + QStringLiteral(": no such archive"));
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip)) return failure(NotAnArchive, path + QStringLiteral(": not a ZIP archive"));

    const QDir destination(dest.isEmpty() ? QDir::currentPath() : dest);
    const QString destPath = QDir::cleanPath(destination.absolutePath());
    // The staging folder lies beside the destination, on the same volume, so
    // that moving the entries into place is a rename.
    const QString parent = QFileInfo(destPath).absolutePath();
    if (!QDir().mkpath(parent)) return failure(FolderFailed, parent + QStringLiteral(": cannot be created"));
    QTemporaryDir staging(parent + QStringLiteral("/.numbra-unzip-XXXXXX"));
    if (!staging.isValid()) return failure(FolderFailed, parent + QStringLiteral(": staging folder cannot be created"));

    const QDir stagingDir(staging.path());
    Result extracted = extractAll(zip, stagingDir);
    zip.close();
    if (!extracted) return extracted;
    if (!QDir().mkpath(destPath)) return failure(FolderFailed, destPath + QStringLiteral(": cannot be created"));
    return moveIntoPlace(stagingDir, QDir(destPath));
}

Result decodeXXTea(const QString &path, const QString &dest, const QString &key) {
    if (!QFile::exists(path)) return failure(NotFound, path + QStringLiteral(": no such file"));
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) return failure(OpenFailed, path + ": " + source.errorString());
    const QByteArray data = source.readAll();
    source.close();

    QByteArray plaintext;
    if (!xxtea::decrypt(data, key.toLocal8Bit(), &plaintext)) {
        return failure(NoPlaintext, path + QStringLiteral(": no plaintext (wrong key or not protected content)"));
    }
    // The content is text: it ends at its first zero byte.
    const int zero = plaintext.indexOf('\0');
    if (zero >= 0) plaintext.truncate(zero);
    return saveBytes(dest, plaintext, false);
}

}  // namespace numbra::files

#pragma once
// Text files, folders, hashes, archives and protected content for the front
// end, which has no file access of its own. Operations that can fail return a
// Result whose code is a FileError; the bridge decides what the front end is
// told. Files are replaced through a temporary file beside them, so a failure
// never leaves a half-written or emptied file.
#include <QString>
#include <QStringList>

#include "common/result.h"

namespace numbra::files {

/// The codes of the Results this subsystem returns.
enum FileError {
    NotFound = 1,       ///< the source file or archive does not exist
    FolderFailed,       ///< a folder on the way could not be created
    OpenFailed,         ///< the source could not be opened for reading
    SaveFailed,         ///< the target could not be written or replaced
    NotAnArchive,       ///< the archive could not be read, or an entry is damaged
    UnsafeEntry,        ///< the archive holds an entry that could escape the destination
    NoPlaintext,        ///< decryption gave nothing (wrong key, not protected content)
};

/// Text files larger than this are not read into memory: readString gives "".
constexpr qint64 kMaxTextFileSize = 256LL * 1024 * 1024;

/// The whole text of a UTF-8 file (line ends read as "\n"); "" when the file is
/// missing, unreadable, a folder or larger than kMaxTextFileSize.
QString readString(const QString &path);

/// Replaces the file at path with str in UTF-8 (line ends in the platform's
/// text convention), creating missing folders. On failure the old content is
/// intact.
Result writeString(const QString &str, const QString &path);

/// Entry names of the folder, sorted, without "." and ".."; empty for a path
/// that is not a folder.
QStringList listFiles(const QString &path);
bool fileExists(const QString &path);

/// The MD5 of the file's bytes as lower-case hex, read in pieces (any size);
/// "" when the file cannot be read.
QString getMD5(const QString &path);

/// Removes the folder and everything in it; false for an empty path.
bool rmDir(const QString &path);
bool deleteFile(const QString &path);

/// Extracts the ZIP archive at path into dest (the process's working folder
/// when dest is empty). Every entry is extracted and checked in a staging
/// folder beside the destination first, then moved into place; on any failure
/// the destination is as it was. Entries whose names lead outside the
/// destination are skipped; an archive holding a symbolic link is refused.
Result unzip(const QString &path, const QString &dest);

/// Decrypts the protected file at path with key and writes the plaintext (up
/// to its first zero byte) to dest. The source is read completely before dest
/// is written, so both may be the same file; dest is written only when there
/// is a plaintext, and only into a folder that exists.
Result decodeXXTea(const QString &path, const QString &dest, const QString &key);

/// Makes sure the folder holding path exists; false when it cannot be created.
bool ensureParentFolder(const QString &path);

}  // namespace numbra::files

#pragma once
// Catches crashes of the process: each crash leaves a minidump in the dump
// folder, which is uploaded to the object store in the background and deleted
// only once the store has confirmed it. Dumps whose upload failed stay queued
// and are sent at a later start.
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

namespace numbra::crash {

class BreakpadHandler : public QObject {
    Q_OBJECT

public:
    /// The single instance, created on first use (from any thread) and kept
    /// for the rest of the process: a crash may come at any moment.
    static BreakpadHandler *instance();

    /// Accepts the dump folder (relative paths resolve against the
    /// application's folder), creates it and installs the exception handler.
    void setDumpPath(const QString &path);
    /// The object-storage key pair the crash upload uses.
    void setUploadKeys(const QString &keyId, const QString &keySecret);
    /// "crash_NumbraTest/" for true, "crash_Numbra/" for false.
    void setCrashFolder(bool isTest);
    /// Dumps are stored as crash folder + userId + ".dmp"; an empty id names
    /// them after the minidump id.
    void setUserId(const QString &userId);

    QString dumpPath() const;
    QString crashFolder() const { return m_crashFolder; }
    QPair<QString, QString> uploadKeys() const { return {m_keyId, m_keySecret}; }
    QString userId() const { return m_userId; }

    /// The host's log file, to which the crash upload appends its outcome.
    void setLogFile(const QString &path);

    /// Names of the "*.dmp" entries of the dump folder.
    QStringList dumpList() const;
    /// Sends the queued dumps of the dump folder in the background (oldest
    /// first, each deleted once stored), after dropping those older than 30
    /// days and all but the ten newest. Returns at once; does nothing when no
    /// dump is queued.
    void uploadPendingDumps();

    /// Hands the crash path what it needs to upload a dump (helper program,
    /// log file, crash folder, user id, keys, endpoint, bucket). Called whenever one of
    /// them changes; a crash can no longer safely gather them itself.
    void refreshUploadCommand();

    /// File name of the helper program that uploads a dump after a crash; it
    /// lies beside the host's executable.
    static const char kUploaderName[];

private:
    BreakpadHandler();
    ~BreakpadHandler() override;

    // Installs the platform's exception handler for the accepted dump folder.
    void installHandler();
    // Starts the platform's background pass over the queued dumps.
    void startPendingUpload();

    struct Private;
    Private *d;
    QString m_keyId;
    QString m_keySecret;
    QString m_userId;
    QString m_crashFolder;
};

}  // namespace numbra::crash

#pragma once
// Catches crashes of the process: each crash leaves a minidump in the dump
// folder, which is uploaded to the object store at once.
#include <QObject>
#include <QString>
#include <QStringList>

class LDUtil;

class BreakpadHandler : public QObject {
    Q_OBJECT

public:
    /// The single instance, created on first use.
    static BreakpadHandler *instance();

    /// Accepts the dump folder (relative paths resolve against the
    /// application's folder), creates it and installs the exception handler.
    void setDumpPath(const QString &path);
    void setUtil(LDUtil *util);
    /// "crash_NumbraTest/" for true, "crash_Numbra/" for false.
    void setCrashFolder(bool isTest);
    void setUserId(const QString &userId);

    QString dumpPath() const;
    QString crashFolder() const { return m_crashFolder; }
    QString userId() const { return m_userId; }

    /// Names of the "*.dmp" entries of the dump folder.
    QStringList dumpList() const;
    /// Removes every file of the dump list.
    void deleteAllDumps();

private:
    BreakpadHandler();
    ~BreakpadHandler() override;

    struct Private;
    Private *d;
    LDUtil *m_util = nullptr;
    QString m_userId;
    QString m_crashFolder;
};

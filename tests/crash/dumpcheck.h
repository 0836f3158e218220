#pragma once
// Checks shared by the crash tests: the one dump a crash left behind, and what
// the local object store received of it.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "localstore.h"

namespace numbra::test {

/// The dumps in the folder (file names).
inline QStringList dumpFiles(const QString &folder) {
    return QDir(folder).entryList({QStringLiteral("*.dmp")}, QDir::Files);
}

/// Reads a file's bytes.
inline QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Expects the object `key` in the bucket to hold exactly the dump at
/// dumpPath, and minidump_stackwalk to read the received bytes and name the
/// crashed thread and the signal. scratch receives a copy of the bytes.
inline void expectReceivedDump(LocalStore &store, const QString &bucket, const QString &key, const QString &dumpPath,
                               const QString &scratch, const QString &reason = QStringLiteral("SIGSEGV")) {
    const LocalStore::Reply received = store.object(bucket, key);
    ASSERT_EQ(received.status, 200) << key.toStdString() << " not in the store; it holds "
                                    << QJsonDocument(store.objects()).toJson().toStdString();
    EXPECT_EQ(received.body, fileBytes(dumpPath)) << "the store's copy differs from the dump on disk";

    const QString copy = scratch + "/received.dmp";
    QFile out(copy);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(received.body);
    out.close();

    QProcess walk;
    walk.start(QStringLiteral(MINIDUMP_STACKWALK_PATH), {copy});
    ASSERT_TRUE(walk.waitForFinished(60000));
    const QString report = QString::fromUtf8(walk.readAllStandardOutput());
    EXPECT_EQ(walk.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(walk.exitCode(), 0) << walk.readAllStandardError().toStdString();
    EXPECT_TRUE(QRegularExpression("\nThread \\d+ \\(crashed\\)\n").match(report).hasMatch()) << report.toStdString();
    EXPECT_TRUE(report.contains("Crash reason:  " + reason)) << report.toStdString();
}

}  // namespace numbra::test

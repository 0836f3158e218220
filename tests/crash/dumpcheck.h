#pragma once
// Checks shared by the crash tests: the dumps a crash left behind, the lines
// the upload helper reports, and what the local object store received.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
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

/// How often text occurs in the file.
inline int countInFile(const QString &path, const QString &text) {
    return QString::fromUtf8(fileBytes(path)).count(text);
}

/// Polls until text occurs `times` times in the file (a log the upload helper
/// appends to); false on timeout.
inline bool waitForText(const QString &path, const QString &text, int timeoutMs = 90000, int times = 1) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (countInFile(path, text) >= times) return true;
        QThread::msleep(50);
    }
    return false;
}

/// The helper's outcome lines.
inline QString uploadedLine() { return QString::fromUtf8("crash dump 上传成功\n"); }
inline QString failedLine() { return QString::fromUtf8("crash dump 上传失败\n"); }

/// With the store told to hold the next request: waits until the upload of
/// the one dump in folder is held, copies the dump's bytes (the helper deletes
/// the dump once stored), expects no outcome line in the log yet and lets the
/// upload go on.
inline QByteArray copyHeldDump(LocalStore &store, const QString &folder, const QString &log) {
    QElapsedTimer timer;
    timer.start();
    while (store.held() == 0 && timer.elapsed() < 60000) QThread::msleep(20);
    EXPECT_EQ(store.held(), 1) << "no upload was held";
    const QStringList found = dumpFiles(folder);
    EXPECT_EQ(found.size(), 1);
    const QByteArray bytes = found.isEmpty() ? QByteArray() : fileBytes(folder + "/" + found[0]);
    EXPECT_EQ(countInFile(log, uploadedLine()) + countInFile(log, failedLine()), 0)
        << "an outcome was reported while the store still held the upload";
    store.releaseAll();
    return bytes;
}

/// Expects the object `key` in the bucket to hold exactly dumpBytes, and
/// minidump_stackwalk to read the received bytes and name the crashed thread
/// and the signal. scratch receives a copy of the bytes as received.dmp.
inline void expectReceivedDump(LocalStore &store, const QString &bucket, const QString &key,
                               const QByteArray &dumpBytes, const QString &scratch,
                               const QString &reason = QStringLiteral("SIGSEGV")) {
    const LocalStore::Reply received = store.object(bucket, key);
    ASSERT_EQ(received.status, 200) << key.toStdString() << " not in the store; it holds "
                                    << QJsonDocument(store.objects()).toJson().toStdString();
    ASSERT_FALSE(dumpBytes.isEmpty());
    EXPECT_EQ(received.body, dumpBytes) << "the store's copy differs from the dump written";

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

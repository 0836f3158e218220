#pragma once
// The host's log file and its process-wide message handler.
//
// The log is plain text, one record per line. Appends run on the global thread
// pool so that the caller never waits for the disk; they are serialised, so
// lines never interleave, and counted, so shutdown (and a fatal message) can
// wait for every queued line to reach the file.
#include <QString>
#include <QtGlobal>

namespace numbra::logging {

/// Creates the log's folder, truncates the file and writes the start time.
/// False only when the folder cannot be created.
bool initLog(const QString &path);

/// Queues "str\n" for appending to path; returns true at once.
bool writeLog(const QString &str, const QString &path);

/// Blocks until every append queued so far has been written.
void waitForPendingWrites();

/// The line the message handler composes for a message.
QString formatMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);

/// The handler installed with qInstallMessageHandler.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

}  // namespace numbra::logging

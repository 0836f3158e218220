#pragma once
// The host's log file and its process-wide message handler.
//
// The log is plain text, one record per line. Lines are handed to one writer
// thread, so that the caller never waits for the disk; the writer appends them
// in the order they were handed over, so the lines of each thread keep their
// order and never interleave. Shutdown (and a fatal message) can wait until
// every line handed over has reached its file.
#include <QString>
#include <QtGlobal>
#include <functional>

namespace numbra::host::logging {

/// Creates the log's folder, truncates the file and writes the start time;
/// path becomes the file the message handler writes to. False only when the
/// folder cannot be created.
bool initLog(const QString &path);

/// The file given to initLog, or "log.txt" in the application data folder
/// when initLog was not called.
QString logPath();

/// Hands "str\n" to the writer for appending to path; returns true at once.
bool writeLog(const QString &str, const QString &path);

/// Blocks until every line handed over so far has been written.
void waitForPendingWrites();

/// The line the message handler composes for a message.
QString formatMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);

/// Where the handler sends the text of critical and fatal messages besides
/// the log (the bridge passes them on to the front end). Called on the
/// thread that raised the message; an empty function sends nothing.
void setErrorSink(std::function<void(const QString &)> sink);

/// The argument index of the toolkit's last "Could not convert argument N"
/// warning on this thread, if it came within the last moment (the script
/// engine warns just before it calls a method with the converted arguments);
/// -1 otherwise. Taking it clears it.
int takeConversionFailure();

/// The handler installed with qInstallMessageHandler.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

}  // namespace numbra::host::logging

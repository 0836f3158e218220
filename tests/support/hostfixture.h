#pragma once
// Runs the real host binary (build/bin/numbra) on a virtual display with its
// own HOME, XDG folders and TMPDIR, so that hosts of different tests never see
// each other's files, packs or single-instance keys.
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>

#include "tempdir.h"

namespace numbra::test {

/// A virtual X display (Xvfb) for the life of the object.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    /// ":N", or empty when Xvfb could not start.
    QString display() const { return m_display; }

private:
    QProcess m_xvfb;
    QString m_display;
};

class HostFixture {
public:
    HostFixture();
    ~HostFixture();

    /// The isolated home folder.
    QString home() const;
    /// The user data root (XDG data home).
    QString dataRoot() const;
    /// dataRoot() + "/Ormond/" + appName.
    QString appData(const QString &appName = QStringLiteral("Numbra")) const;
    /// A scratch folder for the test's own files.
    QString scratch() const;

    /// Writes the configuration file urls.txt with exactly this text.
    void writeConfig(const QByteArray &text);

    /// A test front end's common/Main.qml: a visible window with the four
    /// root functions the host calls (empty unless rootFunctions gives a body
    /// for one, by name) and body inside it.
    static QByteArray windowFrontEnd(const QByteArray &body,
                                     const QMap<QByteArray, QByteArray> &rootFunctions = {});

    /// Packs files (path inside the pack, content) into a pack at rccPath.
    /// Returns false when rcc fails.
    bool packFiles(const QString &rccPath, const QList<QPair<QString, QByteArray>> &files);
    /// Packs mainQml as common/Main.qml into appData(appName)/ui.rcc, the
    /// first place the host looks.
    bool installFrontEnd(const QByteArray &mainQml, const QString &appName = QStringLiteral("Numbra"));

    /// Environment the host runs with; tests may add variables.
    QProcessEnvironment &environment() { return m_env; }

    /// Starts one more host process; the fixture owns it.
    QProcess *start(const QStringList &arguments = {});
    /// Waits for p to end; false on timeout.
    static bool waitForExit(QProcess *p, int timeoutMs = 30000);
    /// Polls until the file exists and is not empty; false on timeout.
    static bool waitForFile(const QString &path, int timeoutMs = 30000);
    /// Reads a whole file as UTF-8 text.
    static QString readText(const QString &path);
    /// Everything the process wrote to standard error / output so far.
    static QString errorOutput(QProcess *p);
    static QString standardOutput(QProcess *p);

    /// Path of the host binary built by the project.
    static QString hostBinary();
    /// Runs a private copy of the host binary, alone in its folder (no packs
    /// beside it); returns the copy's path.
    QString useCopiedBinary();
    /// The binary this fixture starts.
    QString binary() const { return m_binary; }

private:
    void releaseSystemKeys();

    TempDir m_dir;
    std::unique_ptr<VirtualDisplay> m_display;
    QProcessEnvironment m_env;
    QList<QProcess *> m_processes;
    QString m_binary;
};

}  // namespace numbra::test

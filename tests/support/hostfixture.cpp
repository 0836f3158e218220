/*
 * Builds a sandbox for running the host binary under test: a virtual X display, and a temporary
 * tree standing in for home, the XDG directories, runtime and tmp. An environment pointing at that
 * tree is applied to every process. Tests write configuration and pack QML front ends into rcc
 * files under the data root, then call start. Each started process writes its output to files that
 * are read back afterwards. The destructor kills processes still running and removes the
 * single-instance IPC keys that killed hosts left in this fixture's TMPDIR.
 */
#include "hostfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QVariant>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

namespace numbra::test {

VirtualDisplay::VirtualDisplay() {
    // Xvfb picks a free display itself and writes its number to the given fd
    // once it accepts clients. Servers started at the same moment can race
    // for a number; the loser ends at once, so try again.
    for (int attempt = 0; attempt < 5 && m_display.isEmpty(); ++attempt) {
        // On a retry, the previous server is stopped before another is started.
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.kill();
            m_xvfb.waitForFinished(2000);
        }
        m_xvfb.setProgram(QStringLiteral("Xvfb"));
        // -displayfd 1 makes Xvfb print the chosen display number on its standard output;
        // -nolisten tcp keeps it local.
        m_xvfb.setArguments({"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        m_xvfb.setProcessChannelMode(QProcess::SeparateChannels);
        m_xvfb.start();
        // If the server does not start within 10 s, the loop moves on to the next attempt.
        if (!m_xvfb.waitForStarted(10000)) continue;
        QElapsedTimer timer;
        timer.start();
        QByteArray out;
        // Reads until a whole line has arrived, for up to 20 s, and stops early if Xvfb exits.
        while (!out.contains('\n') && timer.elapsed() < 20000) {
            m_xvfb.waitForReadyRead(500);
            out += m_xvfb.readAllStandardOutput();
            if (m_xvfb.state() == QProcess::NotRunning) break;
        }
        const QByteArray number = out.trimmed();
        // A number counts only while the server still runs, since a server that lost the race has
        // exited. After five failures, m_display stays empty.
        if (!number.isEmpty() && m_xvfb.state() == QProcess::Running)
            m_display = QStringLiteral(":") + QString::fromLatin1(number);
    }
}

VirtualDisplay::~VirtualDisplay() {
    // terminate comes first; kill follows only if the server has not ended within 5 s.
    m_xvfb.terminate();
    if (!m_xvfb.waitForFinished(5000)) {
        m_xvfb.kill();
        m_xvfb.waitForFinished(2000);
    }
}

// The display is created in the initializer list, so its number is ready when the body sets
// DISPLAY.
HostFixture::HostFixture() : m_display(std::make_unique<VirtualDisplay>()), m_binary(hostBinary()) {
    const QString root = QString::fromStdString(m_dir.path());
    for (const char *sub : {"home", "home/.local/share", "home/.config", "home/.cache", "tmp", "run", "scratch"}) {
        QDir().mkpath(root + "/" + sub);
    }
    // Owner-only access, as the XDG base directory rules require for XDG_RUNTIME_DIR.
    QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Starts from the test process's environment and points every home, data, config, cache,
    // runtime and temp path into the sandbox.
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert("HOME", home());
    m_env.insert("XDG_DATA_HOME", dataRoot());
    m_env.insert("XDG_CONFIG_HOME", home() + "/.config");
    m_env.insert("XDG_CACHE_HOME", home() + "/.cache");
    m_env.insert("XDG_RUNTIME_DIR", root + "/run");
    m_env.insert("TMPDIR", root + "/tmp");
    m_env.insert("DISPLAY", m_display->display());
    m_env.insert("QT_QPA_PLATFORM", "xcb");
    // Rendering and WebEngine overrides from the test's own environment are removed, so they
    // cannot change how the host draws.
    m_env.remove("QT_OPENGL");
    m_env.remove("QT_ANGLE_PLATFORM");
    m_env.remove("QTWEBENGINE_CHROMIUM_FLAGS");
}

HostFixture::~HostFixture() {
    // Kills processes still running; each QProcess was allocated by start and is deleted here.
    for (QProcess *p : qAsConst(m_processes)) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
        delete p;
    }
    // This runs after the kills, so the keys of hosts killed just above are included.
    releaseSystemKeys();
}

void HostFixture::releaseSystemKeys() {
    // Killed hosts leave their single-instance semaphore and segment behind.
    // The system keys come from the key files in this fixture's TMPDIR; other
    // tests' keys are never touched.
    const QString tmp = QString::fromStdString(m_dir.path()) + "/tmp";
    const QStringList files = QDir(tmp).entryList({QStringLiteral("qipc_*")}, QDir::Files);
    for (const QString &name : files) {
        // The key comes from the key file path and 'Q'; -1 means no key can be made for that file.
        const key_t key = ftok(QFile::encodeName(tmp + "/" + name).constData(), 'Q');
        if (key == -1) continue;
        const int shm = shmget(key, 0, 0);
        shmid_ds info{};
        // The segment is removed only when no process is attached to it; the semaphore is removed
        // whenever it exists.
        if (shm != -1 && shmctl(shm, IPC_STAT, &info) == 0 && info.shm_nattch == 0) shmctl(shm, IPC_RMID, nullptr);
        const int sem = semget(key, 0, 0);
        if (sem != -1) semctl(sem, 0, IPC_RMID);
    }
}

QString HostFixture::home() const { return QString::fromStdString(m_dir.path()) + "/home"; }
QString HostFixture::dataRoot() const { return home() + "/.local/share"; }
QString HostFixture::appData(const QString &appName) const { return dataRoot() + "/Ormond/" + appName; }
QString HostFixture::scratch() const { return QString::fromStdString(m_dir.path()) + "/scratch"; }

void HostFixture::writeConfig(const QByteArray &text) {
    QDir().mkpath(dataRoot() + "/Ormond");
    QFile file(dataRoot() + "/Ormond/urls.txt");
    // Truncate replaces the whole file on each call.
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
}

// Builds a Window with id root and the four callback functions, each always declared with a fixed
// parameter list. Each body comes from rootFunctions and is empty when absent; body is placed
// inside the Window. Example: {"closeWindow": "Qt.quit()"} gives "function closeWindow() {
// Qt.quit() }".
QByteArray HostFixture::windowFrontEnd(const QByteArray &body, const QMap<QByteArray, QByteArray> &rootFunctions) {
    static const QList<QPair<QByteArray, QByteArray>> signatures{{"receiveLdError", "(e)"},
                                                                 {"receiveNetworkInfo", "(t, e)"},
                                                                 {"onGetResponse", "(i, b, s)"},
                                                                 {"closeWindow", "()"}};
    QByteArray qml = "import QtQuick 2.15\nimport QtQuick.Window 2.15\nWindow {\n"
                     "    id: root\n    visible: true; width: 320; height: 200\n";
    for (const auto &f : signatures)
        qml += "    function " + f.first + f.second + " { " + rootFunctions.value(f.first) + " }\n";
    return qml + body + "}\n";
}

bool HostFixture::packFiles(const QString &rccPath, const QList<QPair<QString, QByteArray>> &files) {
    // The counter gives each call its own source directory under scratch, so files from earlier
    // packs are never mixed in.
    static int counter = 0;
    const QString src = scratch() + "/frontend" + QString::number(counter++);
    // Files are listed under the "/" prefix, so a file packed as common/Main.qml is found at
    // :/common/Main.qml.
    QByteArray qrc = "<!DOCTYPE RCC><RCC version=\"1.0\"><qresource prefix=\"/\">\n";
    for (const auto &entry : files) {
        const QString path = src + "/" + entry.first;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        // Stops at the first file that cannot be written; rcc is not run.
        if (!out.open(QIODevice::WriteOnly)) return false;
        out.write(entry.second);
        qrc += "<file>" + entry.first.toUtf8() + "</file>\n";
    }
    qrc += "</qresource></RCC>\n";
    QFile qrcFile(src + "/ui.qrc");
    if (!qrcFile.open(QIODevice::WriteOnly)) return false;
    qrcFile.write(qrc);
    qrcFile.close();
    QDir().mkpath(QFileInfo(rccPath).absolutePath());
    QProcess rcc;
    rcc.start(QStringLiteral(NUMBRA_RCC), {"-binary", src + "/ui.qrc", "-o", rccPath});
    // Success means rcc finished within 30 s with a normal exit and code 0.
    return rcc.waitForFinished(30000) && rcc.exitStatus() == QProcess::NormalExit && rcc.exitCode() == 0;
}

bool HostFixture::installFrontEnd(const QByteArray &mainQml, const QString &appName) {
    return packFiles(appData(appName) + "/ui.rcc", {{QStringLiteral("common/Main.qml"), mainQml}});
}

QProcess *HostFixture::start(const QStringList &arguments) {
    // The counter gives each started process its own pair of output files.
    static int counter = 0;
    const QString base = scratch() + "/host" + QString::number(counter++);
    auto *p = new QProcess;
    // Output goes to files: a pipe nobody reads would block a chatty host.
    p->setStandardErrorFile(base + ".stderr");
    p->setStandardOutputFile(base + ".stdout");
    // The paths are stored on the process, so errorOutput and standardOutput can find them from
    // the process alone.
    p->setProperty("numbraStderr", base + ".stderr");
    p->setProperty("numbraStdout", base + ".stdout");
    p->setProcessEnvironment(m_env);
    p->setWorkingDirectory(scratch());
    p->setProgram(m_binary);
    p->setArguments(arguments);
    p->start();
    // The process is recorded whether or not it started, so the destructor still deletes it.
    p->waitForStarted(10000);
    m_processes << p;
    return p;
}

bool HostFixture::waitForExit(QProcess *p, int timeoutMs) {
    // A process that has already stopped counts as exited, since Qt's waitForFinished returns
    // false for a process that is not running.
    if (p->state() == QProcess::NotRunning) return true;
    return p->waitForFinished(timeoutMs);
}

bool HostFixture::waitForFile(const QString &path, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QFileInfo info(path);
        // An empty file counts as not there yet, so a file that has only been created is not
        // taken.
        if (info.exists() && info.size() > 0) return true;
        QThread::msleep(20);
    }
    return false;
}

QString HostFixture::readText(const QString &path) {
    QFile file(path);
    // An unreadable file yields an empty string, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

QString HostFixture::errorOutput(QProcess *p) { return readText(p->property("numbraStderr").toString()); }

QString HostFixture::standardOutput(QProcess *p) { return readText(p->property("numbraStdout").toString()); }

QString HostFixture::hostBinary() { return QStringLiteral(NUMBRA_HOST_BINARY); }

// Copies the host binary into the sandbox and uses the copy for later starts. If the copy fails,
// the previous binary stays, and the path start will use is returned.
QString HostFixture::useCopiedBinary() {
    const QString folder = QString::fromStdString(m_dir.path()) + "/bin";
    QDir().mkpath(folder);
    const QString copy = folder + "/numbra";
    // QFile::copy does not overwrite, so an earlier copy is removed first.
    QFile::remove(copy);
    if (QFile::copy(hostBinary(), copy)) {
        QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);
        m_binary = copy;
    }
    return m_binary;
}

}  // namespace numbra::test

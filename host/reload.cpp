/*
 * Reloads the front end in place: it rereads the debug flag, renames the application, swaps in a
 * fresh ui.rcc and loads the main QML again into the engine. A watched folder triggers this when a
 * request file appears. restart2 and startAfterShutdownIfRequested together relaunch the program
 * once the event loop has quit.
 */
#include "host/reload.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QStandardPaths>
#include <QUrl>

#include "host/config.h"
#include "host/packs.h"

namespace numbra::host::reload {
namespace {

QString s_restartProgram;

}  // namespace

void restart(QQmlApplicationEngine *engine) {
    // This is the parent of the application data folder, so the file is found whichever
    // application name is set at the moment.
    const QString organisationFolder =
        QFileInfo(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).absolutePath();
    const bool isDebug = config::readConfig(organisationFolder + "/urls.txt").isDebug;

    const QString name = config::applicationName(isDebug);
    QCoreApplication::setApplicationName(name);
    QGuiApplication::setApplicationDisplayName(name);

    // This list is built after the rename, so the application data entry follows the new name.
    const QStringList folders{QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                              QDir(QCoreApplication::applicationDirPath()).absolutePath(),
                              config::developerPackFolder()};
    const QString pack = QStringLiteral("ui.rcc");
    for (const QString &folder : folders) {
        const QString path = folder + "/" + pack;
        if (packs::unregisterRcc(path)) qDebug() << "unload:" << path;
    }
    for (const QString &folder : folders) {
        const QString path = folder + "/" + pack;
        if (packs::registerRcc(path)) {
            qDebug() << QString("reload:" + path + " success!");
            // Only the first pack that registers is used, so two copies of ui.rcc are never loaded
            // together.
            break;
        }
    }

    const QUrl url(QString::fromLatin1(config::kMainQmlUrl));
    qDebug() << "reload script:" << url.toString();
    if (!engine) return;
    const QList<QObject *> roots = engine->rootObjects();
    if (!roots.isEmpty()) {
        QObject *old = roots.first();
        QMetaObject::invokeMethod(old, "closeWindow");
        old->deleteLater();
    }
    // The cache is cleared so that load reads the QML from the newly registered pack. With a null
    // engine, the packs are still swapped but nothing is loaded.
    engine->clearComponentCache();
    engine->collectGarbage();
    engine->load(url);
}

void watchReloadRequests(const QString &folder, QObject *owner, std::function<void()> onRequest) {
    const QString request = folder + "/" + kReloadRequestFile;
    // A leftover request would otherwise fire on the next unrelated change in the folder.
    QFile::remove(request);
    auto *watcher = new QFileSystemWatcher(owner);
    if (!watcher->addPath(folder)) {
        qWarning("live reload: cannot watch %s", qPrintable(folder));
        return;
    }
    // Only the appearance of the request counts; its content does not.
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, owner,
                     [request, onRequest = std::move(onRequest)](const QString &) {
                         // A successful remove both proves the request exists and consumes it, so
                         // each request triggers once.
                         if (!QFile::remove(request)) return;
                         qDebug() << "live reload requested:" << request;
                         onRequest();
                     });
    qDebug() << "live reload: create" << request << "to load the front end again";
}

void restart2() {
    // The path is only stored here. startAfterShutdownIfRequested launches it, with one empty
    // argument, and clears it so that a second call starts nothing.
    s_restartProgram = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
    QCoreApplication::quit();
}

void startAfterShutdownIfRequested() {
    if (s_restartProgram.isEmpty()) return;
    QProcess::startDetached(s_restartProgram, QStringList{QString()});
    s_restartProgram.clear();
}

}  // namespace numbra::host::reload

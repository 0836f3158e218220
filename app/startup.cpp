#include "app/startup.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlError>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>
#include <QtWebEngine>
#include <curl/curl.h>
#include <memory>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "host/config.h"
#include "host/envlist.h"
#include "host/logfile.h"
#include "host/packs.h"
#include "host/reload.h"
#include "host/renderingchoice.h"
#include "host/singleinstance.h"
#include "bridge/ldutil.h"
#include "common/tls.h"
#include "crash/breakpadhandler.h"
#include "files/fileservices.h"
#include "platform/graphicsprobe.h"

namespace numbra::app {
namespace {

const char kApplicationVersion[] = "2.0.0";
const char kOrganisationName[] = "Ormond";
const char kOrganisationDomain[] = "https://www.numbra.example";
const char kBuildInfo[] = "202103131214";
const int kBuildVersion = 6;

void setEnvironment(const char *name, const char *value) { qputenv(name, QByteArray(value)); }

// The name of the first built-in type an object derives from: a root made
// from a file is of a type generated for that file, which says little.
QString nativeTypeName(const QObject *object) {
    const QMetaObject *meta = object->metaObject();
    while (meta->superClass() && QByteArray(meta->className()).contains("_QML")) meta = meta->superClass();
    QString name = QString::fromLatin1(meta->className());
    if (name.startsWith(QLatin1String("QQuick"))) name.remove(0, 6);
    return name;
}

}  // namespace

int runHost(int argc, char **argv) {
#ifndef _WIN32
    // Everything the host and its helpers create (log, staging file, crash
    // dumps, data folders) is readable by the user only: 0600 files, 0700 folders.
    ::umask(077);
#endif
    // libcurl's process-wide state, for the analytics and storage clients,
    // is set up before any thread exists and released last.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    struct CurlGlobal {
        ~CurlGlobal() { curl_global_cleanup(); }
    } curlGlobal;

    // The bridge exists before anything else: critical messages reach the
    // front end through it from the start.
    LDUtil util;

    // Configuration and application name. With no names set yet, the
    // writable application-data location is the user data root itself.
    const QString userDataRoot = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString organisationFolder = userDataRoot + "/" + kOrganisationName;
    const host::config::Flags flags = host::config::readConfig(organisationFolder + "/urls.txt");
    const QString appName = host::config::applicationName(flags.isDebug);
    const QString appDataFolder = organisationFolder + "/" + appName;

    const QString logFile = appDataFolder + "/log.txt";

    // Environment list.
    const QString envPath = appDataFolder + "/env_vars.txt";
    QString envText = files::readString(envPath);
    if (envText.isEmpty()) {
        envText.append(host::envlist::defaultLine());
        files::writeString(envText, envPath);
    }

    // Argument vector and rendering back-end. The vector outlives the
    // application object, which keeps pointing into it.
    std::vector<char *> arguments(argv, argv + argc);
    static char softwareSwitch[] = "--enable-webgl-software-rendering";
    bool isSoftwareMode = false;
    {
        std::unique_ptr<platform::GraphicsProbe> probe = platform::createGraphicsProbe();
        if (host::rendering::chooseBackend(flags.isForceSoftwareMode, *probe, QSysInfo::productVersion(),
                                     setEnvironment)) {
            isSoftwareMode = true;
            arguments.push_back(softwareSwitch);
            arguments.push_back(nullptr);
            ++argc;
        }
    }

    // The list applies after the back-end choice and may override it.
    host::envlist::apply(envText);

    // Before the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QtWebEngine::initialize();

    // Names, then the message handler.
    QCoreApplication::setApplicationName(appName);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganisationName));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(kOrganisationDomain));
    qInstallMessageHandler(host::logging::messageHandler);
    if (tls::insecure()) qWarning("%s", tls::kInsecureWarning);

    // Application object.
    auto app = std::make_unique<QGuiApplication>(argc, isSoftwareMode ? arguments.data() : argv);
    QGuiApplication::setApplicationDisplayName(appName);

    // One instance at a time; a second one leaves quietly, before it has
    // written anything that belongs to the running one.
    auto single = std::make_unique<host::SingleInstance>();
    if (!single->tryBecomeFirst()) return 0;

    // Log: started afresh by the one instance that runs.
    host::logging::initLog(logFile);

    // Timer, folders, packs.
    QElapsedTimer timer;
    timer.start();
    const QString homeFolder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    const QString devFolder = host::config::developerPackFolder();
    const QString appFolder = QDir(QCoreApplication::applicationDirPath()).absolutePath();
    qDebug() << "resourcesPath in app:" << appFolder;
    QCoreApplication::addLibraryPath(appFolder);
    host::packs::registerStartupPacks(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), appFolder,
                                devFolder, homeFolder);

    // Engine and the "$" object of start-up flags.
    auto engine = std::make_unique<QQmlApplicationEngine>();
    QJSValue dollar = engine->newObject();
    dollar.setProperty(QStringLiteral("isDebug"), flags.isDebug);
    dollar.setProperty(QStringLiteral("isEditor"), false);
    dollar.setProperty(QStringLiteral("isSoftwareMode"), isSoftwareMode);
    dollar.setProperty(QStringLiteral("canSwitchSoftwareMode"), true);
    dollar.setProperty(QStringLiteral("isSupportQtAV"), true);
    dollar.setProperty(QStringLiteral("buildInfo"), QString::fromLatin1(kBuildInfo));
    dollar.setProperty(QStringLiteral("buildVersion"), kBuildVersion);
    dollar.setProperty(QStringLiteral("supportNewGet"), true);
    engine->globalObject().setProperty(QStringLiteral("$"), dollar);

    // The bridge.
    util.setEngine(engine.get());
    engine->rootContext()->setContextProperty(QStringLiteral("ldutil"), &util);

    // A main file that cannot be created ends the loop with -1; QML
    // warnings reach the front end and the log.
    const QUrl mainUrl(QString::fromLatin1(host::config::kMainQmlUrl));
    QObject::connect(
        engine.get(), &QQmlApplicationEngine::objectCreated, app.get(),
        [mainUrl, &util](QObject *object, const QUrl &url) {
            // The engine reports "qrc:///x" as "qrc:/x"; both name the same file.
            const bool isMain = url.scheme() == mainUrl.scheme() && url.host() == mainUrl.host() &&
                                url.path() == mainUrl.path();
            if (!object && isMain) QCoreApplication::exit(-1);
            // Only a window root shows anything; any other item runs unseen.
            if (object && isMain && !object->isWindowType()) {
                const QString text =
                    QStringLiteral("the root object of %1 is a %2, not a window: nothing is shown; "
                                   "make the root a Window or an ApplicationWindow")
                        .arg(mainUrl.toString(), nativeTypeName(object));
                qWarning("%s", qPrintable(text));
                util.invokeRootOnLdError(text);
            }
        },
        Qt::QueuedConnection);
    QObject::connect(engine.get(), &QQmlApplicationEngine::warnings, app.get(),
                     [&util](const QList<QQmlError> &errors) {
                         for (const QQmlError &error : errors) {
                             const QString text = QStringLiteral("qml exception:") + error.toString();
                             qWarning("%s", qPrintable(text));
                             util.invokeRootOnLdError(text);
                             util.writeLog(text, QString());
                         }
                     });

    // Main file.
    engine->load(mainUrl);

    // Live reload for front-end development, in debug hosts only.
    if (flags.isDebug) host::reload::watchReloadRequests(appDataFolder, app.get(), [&util] { util.restart(); });

    // Crash handler. Dumps that earlier runs could not upload are sent in
    // the background, never holding up start-up.
    crash::BreakpadHandler *crash = crash::BreakpadHandler::instance();
    const QString localData = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation).value(0);
    crash->setLogFile(logFile);
    crash->setDumpPath(localData + "/crashs");
    const QPair<QString, QString> keys = util.ossKeys();
    crash->setUploadKeys(keys.first, keys.second);
    crash->setCrashFolder(flags.isDebug);
    crash->uploadPendingDumps();

    // Running.
    qDebug() << "start time:" << qint64(timer.elapsed()) << "ms";
    util.writeLog(QStringLiteral("app started"), QString());
    const int status = app->exec();

    // Shutdown, in reverse order of creation.
    dollar = QJSValue();
    engine.reset();
    single.reset();
    // Background work ends, and queued log lines reach the file, before the
    // process goes.
    util.shutdownBackgroundWork();
    host::logging::waitForPendingWrites();
    // A restart asked for by the front end starts only now, once this
    // instance has released its segment.
    host::reload::startAfterShutdownIfRequested();
    app.reset();
    return status;
}

}  // namespace numbra::app

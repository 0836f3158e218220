// The start-up benchmark's peer: a bare QML program with the host's toolkit set-up
// (rendering back-end choice and its switch, the default environment line for the web
// engine, shared OpenGL contexts, the web engine initialised before the application
// object) and nothing of the host's own work. It loads the main file of the given pack.
//
// Usage: bare_host <pack.rcc>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QResource>
#include <QSysInfo>
#include <QUrl>
#include <QtWebEngine>
#include <cstdio>
#include <memory>
#include <vector>

#include "host/config.h"
#include "host/envlist.h"
#include "host/renderingchoice.h"
#include "platform/graphicsprobe.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <pack.rcc>\n", argv[0]);
        return 2;
    }
    const QString pack = QString::fromLocal8Bit(argv[1]);
    // The toolkit sees the program name only, as the host's does.
    std::vector<char *> arguments{argv[0]};
    static char softwareSwitch[] = "--enable-webgl-software-rendering";
    {
        std::unique_ptr<numbra::platform::GraphicsProbe> probe = numbra::platform::createGraphicsProbe();
        if (numbra::host::rendering::chooseBackend(false, *probe, QSysInfo::productVersion(),
                                             [](const char *name, const char *value) { qputenv(name, value); })) {
            arguments.push_back(softwareSwitch);
        }
    }
    numbra::host::envlist::apply(numbra::host::envlist::defaultLine());
    arguments.push_back(nullptr);
    int count = static_cast<int>(arguments.size()) - 1;

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QtWebEngine::initialize();
    QGuiApplication app(count, arguments.data());
    if (!QResource::registerResource(pack)) {
        std::fprintf(stderr, "cannot register %s\n", argv[1]);
        return 2;
    }
    QQmlApplicationEngine engine;
    engine.load(QUrl(QString::fromLatin1(numbra::host::config::kMainQmlUrl)));
    if (engine.rootObjects().isEmpty()) return 1;
    return app.exec();
}

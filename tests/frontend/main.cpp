// Qt Quick Test runner for the console's components, against the real bridge.
//
// Every test file gets the real LDUtil as "ldutil". The bridge's root
// callbacks go to the root object of a small second engine, which passes them
// on as signals of "rootRelay"; test files forward those to the console's hub
// the way the console's window does. A private nginx serves test files at
// "testServerUrl".
#include <QCoreApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "bridge/ldutil.h"
#include "nginxfixture.h"
#include "tempdir.h"

class RootRelay : public QObject {
    Q_OBJECT
signals:
    void ldError(QString text);
    void networkInfo(QString kind, QString text);
    void response(int id, QString body, int status);
};

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_data.path()));
        QCoreApplication::setOrganizationName("Ormond");
        QCoreApplication::setApplicationName("Numbra");
        m_serverUp = m_nginx.start(false) &&
                     m_nginx.addFile("console.bin", numbra::test::NginxFixture::patternBytes(96 * 1024));
        if (!m_serverUp) qWarning("nginx did not start: %s", m_nginx.error().c_str());

        m_util = new LDUtil;
        m_relayEngine = new QQmlApplicationEngine;
        m_relayEngine->rootContext()->setContextProperty("rootRelay", &m_relay);
        m_relayEngine->loadData(R"(import QtQml 2.15
QtObject {
    function receiveLdError(e) { rootRelay.ldError(String(e)) }
    function receiveNetworkInfo(t, e) { rootRelay.networkInfo(String(t), String(e)) }
    function onGetResponse(i, b, s) { rootRelay.response(Number(i), String(b), Number(s)) }
    function closeWindow() {}
})");
        m_util->setEngine(m_relayEngine);
    }

    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->rootContext()->setContextProperty("ldutil", m_util);
        engine->rootContext()->setContextProperty("rootRelay", &m_relay);
        engine->rootContext()->setContextProperty("testServerUrl", QString::fromStdString(m_nginx.url("")));
        engine->rootContext()->setContextProperty("testServerUp", m_serverUp);
    }

    void cleanupTestCase() {
        delete m_relayEngine;
        delete m_util;
        m_nginx.stop();
    }

private:
    numbra::test::TempDir m_data;
    numbra::test::NginxFixture m_nginx;
    bool m_serverUp = false;
    RootRelay m_relay;
    LDUtil *m_util = nullptr;
    QQmlApplicationEngine *m_relayEngine = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(console, Setup)

#include "main.moc"

/*
 * Loads an inline QML root object whose functions report each call to this object through
 * rootCalled(). The object also records LDUtil's download signals, so root calls and signals land
 * in one ordered list. record() appends each call, runs onCall and emits called(); waitUntil()
 * spins the event loop until a condition on that list holds.
 */
#include "qmlroot.h"

#include <QElapsedTimer>
#include <QQmlContext>
#include <QTest>

#include "bridge/ldutil.h"

namespace numbra::test {
namespace {

const char kRootQml[] = R"(
import QtQml 2.15
QtObject {
    property bool deleteOnResponse: false
    function receiveLdError(error) { recorder.rootCalled("receiveLdError", [error]) }
    function receiveNetworkInfo(invokeType, error) {
        recorder.rootCalled("receiveNetworkInfo", [invokeType, error])
    }
    function onGetResponse(id, body, status) {
        recorder.rootCalled("onGetResponse", [id, body, status])
        if (deleteOnResponse) ldutil.deleteHttpClient(id)
    }
}
)";

}  // namespace

QmlRoot::QmlRoot(LDUtil &util) {
    // Both context properties are set before loadData, so the root's functions can reach recorder
    // and ldutil.
    engine_.rootContext()->setContextProperty(QStringLiteral("recorder"), this);
    engine_.rootContext()->setContextProperty(QStringLiteral("ldutil"), &util);
    engine_.loadData(QByteArray(kRootQml), QUrl(QStringLiteral("qrc:/numbra-test-root.qml")));
    util.setEngine(&engine_);

    connect(&util, &LDUtil::downloadProgressChanged, this, [this](qlonglong received, qlonglong total) {
        record(QStringLiteral("downloadProgressChanged"), {received, total});
    });
    connect(&util, &LDUtil::downloadFinished, this, [this] { record(QStringLiteral("downloadFinished"), {}); });
    connect(&util, &LDUtil::currDownloadSpeed, this, [this](double speed, const QString &unit) {
        record(QStringLiteral("currDownloadSpeed"), {speed, unit});
    });
    connect(&util, &LDUtil::downloadFailed, this,
            [this](const QString &reason) { record(QStringLiteral("downloadFailed"), {reason}); });
}

QmlRoot::~QmlRoot() = default;

void QmlRoot::setDeleteOnResponse(bool on) {
    const QList<QObject *> roots = engine_.rootObjects();
    // Does nothing when the root object failed to load.
    if (!roots.isEmpty()) roots.first()->setProperty("deleteOnResponse", on);
}

QList<QmlRoot::Call> QmlRoot::callsNamed(const QString &name) const {
    QList<Call> out;
    for (const Call &c : calls_)
        if (c.name == name) out.append(c);
    return out;
}

QList<QmlRoot::Call> QmlRoot::networkInfo(const QString &type) const {
    QList<Call> out;
    for (const Call &c : callsNamed(QStringLiteral("receiveNetworkInfo")))
        if (c.args.value(0).toString() == type) out.append(c);
    return out;
}

void QmlRoot::rootCalled(const QString &name, const QVariantList &args) { record(name, args); }

void QmlRoot::record(const QString &name, const QVariantList &args) {
    // The call is stored before onCall and called() run, so both already see it in calls().
    calls_.append(Call{name, args});
    if (onCall) onCall(calls_.last());
    emit called(name);
}

bool waitUntil(const std::function<bool()> &cond, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before the deadline, so a condition that already holds returns true
    // at once. QTest::qWait processes events between checks.
    while (!cond()) {
        if (clock.hasExpired(timeoutMs)) return false;
        QTest::qWait(5);
    }
    return true;
}

}  // namespace numbra::test

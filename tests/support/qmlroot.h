#pragma once
// A QML root object for bridge tests: it defines the root functions the
// bridge calls (receiveLdError, receiveNetworkInfo, onGetResponse) and records
// every call, in order, together with the bridge's download signals.
#include <QObject>
#include <QQmlApplicationEngine>
#include <QString>
#include <QThread>
#include <QVariantList>
#include <functional>

class LDUtil;

namespace numbra::test {

class QmlRoot : public QObject {
    Q_OBJECT

public:
    struct Call {
        QString name;  ///< root function or bridge signal name
        QVariantList args;
    };

    /// Loads the root object and gives util the engine; records util's
    /// download signals (downloadProgressChanged, downloadFinished,
    /// currDownloadSpeed, downloadFailed) under their own names.
    explicit QmlRoot(LDUtil &util);
    ~QmlRoot() override;

    const QList<Call> &calls() const { return calls_; }
    QList<Call> callsNamed(const QString &name) const;
    int count(const QString &name) const { return callsNamed(name).size(); }
    /// The calls of receiveNetworkInfo whose first argument is type.
    QList<Call> networkInfo(const QString &type) const;

    /// When set, runs inside every recorded call (after it is recorded).
    std::function<void(const Call &)> onCall;
    /// When true, the root's onGetResponse calls ldutil.deleteHttpClient(id).
    void setDeleteOnResponse(bool on);

    QQmlApplicationEngine &engine() { return engine_; }

    Q_INVOKABLE void rootCalled(const QString &name, const QVariantList &args);

signals:
    void called(const QString &name);

private:
    void record(const QString &name, const QVariantList &args);

    QQmlApplicationEngine engine_;
    QList<Call> calls_;
};

/// Published to a root object as a context property: its functions call
/// note() to record the thread they ran on.
class ThreadRecorder : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void note() { threads << QThread::currentThread(); }
    QList<QThread *> threads;
};

/// Runs the event loop until cond() holds; false after timeoutMs.
bool waitUntil(const std::function<bool()> &cond, int timeoutMs = 60000);

}  // namespace numbra::test

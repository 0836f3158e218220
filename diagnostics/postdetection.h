#pragma once
// The HTTP upload probe: posts a file, Base64-encoded as the form field "file",
// to the live service's probe endpoint and logs what the service answered and
// the upload rate. One object serves one upload and deletes itself (and its
// reply) once it is done: after the answer has been handled, or at once when
// there was nothing to send. Give it a parent that outlives it otherwise (the
// bridge), so that an unanswered probe goes with its owner.
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

class QNetworkReply;

namespace numbra::diagnostics {

/// What an answer of the probe endpoint reports: nothing (not JSON, not an
/// object, no "error_code", a success without "url", a failure without
/// "message"), code 0 with the stored file's URL, or code 1 with the message.
struct ProbeAnswer {
    bool reported = false;
    int code = 0;
    QString text;
};
ProbeAnswer parseProbeAnswer(const QByteArray &body);

class PostDetection : public QObject {
    Q_OBJECT

public:
    explicit PostDetection(QObject *parent = nullptr);
    ~PostDetection() override;

    /// Largest probe answer read (1 MiB); a longer one is dropped with a warning.
    static constexpr qint64 kMaxAnswerSize = 1024 * 1024;

    /// Sends the probe file. False when nothing was sent (no URL or file path,
    /// file missing, unreadable or empty).
    bool upload();

signals:
    void detectiveReplyMessage(int retCode, QString msg);

public slots:
    void replyFinished(QNetworkReply *reply);

public:
    Q_INVOKABLE void setUrl(QString url);
    Q_INVOKABLE void setPostFilePath(QString filePath);

private:
    QByteArray readProbeFile() const;
    void handleAnswer(const QByteArray &body);

    QString m_url;
    QString m_filePath;
    QNetworkAccessManager *m_manager;
    QElapsedTimer m_clock;
    bool m_oversized = false;
};

}  // namespace numbra::diagnostics

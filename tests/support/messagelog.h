/*
 * Collects the text of every toolkit message while one instance lives, by installing record() as
 * the global message handler and restoring the previous one on destruction; s_current tells the
 * static handler which instance receives the text.
 */
#pragma once
// The toolkit's messages (debug, warning, ...) written while an instance
// lives, from any thread. One instance at a time.
#include <QMutex>
#include <QStringList>
#include <QtGlobal>

namespace numbra::test {

class MessageLog {
public:
    MessageLog() {
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageLog::record);
    }
    ~MessageLog() {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    QStringList messages() const {
        QMutexLocker lock(&m_lock);
        return m_messages;
    }
    QStringList startingWith(const QString &prefix) const {
        QStringList found;
        for (const QString &m : messages()) {
            if (m.startsWith(prefix)) found << m;
        }
        return found;
    }
    QStringList containing(const QString &part) const { return messages().filter(part); }

private:
    static void record(QtMsgType, const QMessageLogContext &, const QString &text) {
        // Messages can arrive on any thread, so each append holds the same lock that messages()
        // takes for its copy.
        QMutexLocker lock(&s_current->m_lock);
        s_current->m_messages << text;
    }
    static inline MessageLog *s_current = nullptr;
    // Mutable so the const messages() can still lock.
    mutable QMutex m_lock;
    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
};

}  // namespace numbra::test

/*
 * Derives the TLS configuration from a copy of the default taken at first use. The result either
 * turns peer verification off, or verifies peers automatically against the system's roots plus any
 * PEM certificates named by the CA-file variable. applyTlsSettings installs it as the new default.
 */
#include "net/tls.h"

#include <QDebug>
#include <QFile>
#include <QSslCertificate>

#include "common/tls.h"

namespace numbra::net {
namespace {

const QSslConfiguration &startupConfiguration() {
    // Captured once, on the first call, which applyTlsSettings makes before replacing the default,
    // so repeated calls never build on roots they added themselves.
    static const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    return original;
}

}  // namespace

QSslConfiguration tlsConfiguration() {
    QSslConfiguration configuration = startupConfiguration();
    if (tls::insecure()) {
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        return configuration;
    }
    configuration.setPeerVerifyMode(QSslSocket::AutoVerifyPeer);
    const QString caFile = qEnvironmentVariable(tls::kCaFileVariable);
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (extra.isEmpty()) {
            qWarning("%s=%s holds no readable PEM certificate; only the system's roots are trusted",
                     tls::kCaFileVariable, qPrintable(caFile));
        }
        // Adding roots ends the toolkit's loading of the system's roots on
        // demand, so they are listed here explicitly.
        else configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    }
    return configuration;
}

void applyTlsSettings() { QSslConfiguration::setDefaultConfiguration(tlsConfiguration()); }

}  // namespace numbra::net

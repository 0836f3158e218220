#pragma once
// The TLS settings of the host's Qt network clients (the HTTP bridge, the
// download queue, the upload probe): peers and host names are verified; the
// certificates of $NUMBRA_CA_FILE (a PEM bundle) are trusted beside the
// system's roots; NUMBRA_TLS_INSECURE=1 turns verification off.
#include <QSslConfiguration>

namespace numbra::net {

/// Makes the process-wide default TLS configuration the one described above,
/// from the environment of the moment. Safe to call again: the extra roots
/// are added to the configuration the process started with, never twice.
void applyTlsSettings();

/// The configuration applyTlsSettings() installs, for the given environment.
QSslConfiguration tlsConfiguration();

}  // namespace numbra::net

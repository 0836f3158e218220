/*
 * Holds the default environment line and applies NAME:VALUE text to the process environment.
 */
#include "host/envlist.h"

#include <QStringList>

namespace numbra::host::envlist {

QString defaultLine() {
    return QStringLiteral(
        "QTWEBENGINE_CHROMIUM_FLAGS:--ignore-gpu-blacklist --autoplay-policy=no-user-gesture-required "
        "--disable-web-security --enable-quic --no-sandbox");
}

void apply(const QString &text) {
    const QStringList lines = text.split('\n');
    for (const QString &line : lines) {
        if (line.isEmpty()) continue;
        const QStringList parts = line.split(':');
        if (parts.size() != 2) continue;
        // A value that contains ':' splits into three or more parts, so its whole line is skipped.
        qputenv(parts[0].toLocal8Bit().constData(), parts[1].toLocal8Bit());
    }
}

}  // namespace numbra::host::envlist

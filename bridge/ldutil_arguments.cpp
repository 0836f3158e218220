// Arguments of the wrong type from the front end. The calls go on as they
// always did (the toolkit's own conversion), but the front end's developer
// hears which method expected what.
#include <QDebug>

#include "bridge/ldutil.h"
#include "host/logfile.h"

void LDUtil::reportWrongArgument(const char *method, const QString &argument, const QString &expected,
                                 const QString &given, const QString &outcome) {
    const QString text = QStringLiteral("ldutil.%1: %2 must be %3, not %4; %5")
                             .arg(QString::fromLatin1(method), argument, expected, given, outcome);
    qWarning("%s", qPrintable(text));
    invokeRootOnLdError(text);
}

const QVariantList &LDUtil::headerList(const char *method, const QVariantList &headers) {
    // The toolkit converts the script value before the call; a value that is
    // no array leaves an empty list and the toolkit's warning about the
    // headers' argument (the second, index 1) just before this call.
    if (headers.isEmpty() && numbra::host::logging::takeConversionFailure() == 1) {
        reportWrongArgument(method, QStringLiteral("headers"), QStringLiteral("an array of Name|value strings"),
                            QStringLiteral("a string or an object"),
                            QStringLiteral("the request goes out without them"));
    }
    return headers;
}

const QString &LDUtil::eventText(const char *method, const QString &eventData) {
    // A script object arrives in its string form.
    if (eventData.startsWith(QLatin1String("[object ")) && eventData.endsWith(QLatin1Char(']'))) {
        reportWrongArgument(method, QStringLiteral("eventData"), QStringLiteral("a string of JSON text"),
                            QStringLiteral("an object"), QStringLiteral("it is sent as the text %1").arg(eventData));
    }
    return eventData;
}

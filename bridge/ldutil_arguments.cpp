// Arguments of the wrong type from the front end. The calls go on as they
// always did (the toolkit's own conversion), but the front end's developer
// hears which method expected what.
#include <QDebug>
#include <QJSValue>

#include "bridge/ldutil.h"

namespace {

QString typeOf(const QJSValue &value) {
    if (value.isUndefined()) return QStringLiteral("undefined");
    if (value.isNull()) return QStringLiteral("null");
    if (value.isString()) return QStringLiteral("a string");
    if (value.isNumber()) return QStringLiteral("a number");
    if (value.isBool()) return QStringLiteral("a boolean");
    if (value.isArray()) return QStringLiteral("an array");
    if (value.isCallable()) return QStringLiteral("a function");
    return QStringLiteral("an object");
}

QString typeOf(const QVariant &value) {
    switch (value.userType()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return QStringLiteral("a string");
    case QMetaType::Bool:
        return QStringLiteral("a boolean");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return QStringLiteral("a number");
    default:
        return QStringLiteral("an object");
    }
}

}  // namespace

void LDUtil::reportWrongArgument(const char *method, const QString &argument, const QString &expected,
                                 const QString &given, const QString &outcome) {
    const QString text = QStringLiteral("ldutil.%1: %2 must be %3, not %4; %5")
                             .arg(QString::fromLatin1(method), argument, expected, given, outcome);
    qWarning("%s", qPrintable(text));
    invokeRootOnLdError(text);
}

QVariantList LDUtil::headerList(const char *method, const QVariant &headers) {
    QVariant value = headers;
    if (value.userType() == qMetaTypeId<QJSValue>()) value = value.value<QJSValue>().toVariant();
    // No headers at all (undefined or null) is a plain request.
    if (!value.isValid() || value.isNull()) return {};
    const int type = value.userType();
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList) return value.toList();
    reportWrongArgument(method, QStringLiteral("headers"), QStringLiteral("an array of Name|value strings"),
                        typeOf(value), QStringLiteral("the request goes out without them"));
    return {};
}

QString LDUtil::eventText(const char *method, const QJSValue &eventData) {
    const QString text = eventData.toString();
    if (!eventData.isString())
        reportWrongArgument(method, QStringLiteral("eventData"), QStringLiteral("a string of JSON text"),
                            typeOf(eventData), QStringLiteral("it is sent as the text %1").arg(text));
    return text;
}

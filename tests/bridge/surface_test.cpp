// The bridge's meta-object is a contract with the front end: every signal,
// slot and invokable at its index, with its kind, name, parameter types and
// parameter names, and the overloads made from trailing default arguments.
#include <QMetaMethod>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "bridge/ldutil.h"

namespace {

// One expected meta-method. The index counts from methodOffset(), so methods inherited from
// QObject never shift it. A "default" kind is registered as a plain method, and it is also checked
// against the entry just before it.
struct Entry {
    int index;
    const char *kind;  // signal, slot, invokable, default
    const char *declaration;
};

// Each entry carries its own index. ClassNameAndEntryCount also requires the array to hold exactly
// as many entries as LDUtil declares methods. Adding, removing or reordering a signal, slot or
// invokable therefore needs a matching change here, or both tests fail.
const Entry kSurface[] = {
    {0, "signal", "void downloadProgressChanged(qlonglong bytesReceived, qlonglong bytesTotal)"},
    {1, "signal", "void downloadFinished()"},
    {2, "signal", "void currDownloadSpeed(double speed, QString unit)"},
    {3, "signal", "void downloadFailed(QString reason)"},
    {4, "signal", "void uiTip(QString str)"},
    {5, "signal", "void saveOSSAvatarUrl(QString url)"},
    {6, "signal", "void catchCrash(bool is_success, QString dump_dir, QString dump_file_name)"},
    {7, "slot", "void deleteHttpClient(int id)"},
    {8, "invokable", "QString readString(QString path)"},
    {9, "invokable", "bool writeString(QString str, QString path)"},
    {10, "invokable", "bool initLog(QString path)"},
    {11, "invokable", "bool writeLog(QString str, QString p)"},
    {12, "default", "bool writeLog(QString str)"},
    {13, "invokable", "void download(QString url, QString saveName, QString savePath)"},
    {14, "default", "void download(QString url, QString saveName)"},
    {15, "default", "void download(QString url)"},
    {16, "invokable", "void cancelDownload(QString url)"},
    {17, "invokable", "void restart()"},
    {18, "invokable", "void restart2()"},
    {19, "invokable", "void invokeRootOnLdError(QString error)"},
    {20, "invokable", "int httpGet(QString url, QVariantList headers)"},
    {21, "invokable", "int httpPost(QString url, QVariantList headers, QByteArray data)"},
    {22, "invokable", "QString getMD5(QString path)"},
    {23, "invokable", "bool registerRcc(QString path)"},
    {24, "invokable", "bool unregisterRcc(QString path)"},
    {25, "invokable", "QString getWritablePath()"},
    {26, "invokable", "QString getHomePath()"},
    {27, "invokable", "QStringList listFiles(QString path)"},
    {28, "invokable", "QString machineUniqueId()"},
    {29, "invokable", "QString prettyProductName()"},
    {30, "invokable", "QString productType()"},
    {31, "invokable", "QString productVersion()"},
    {32, "invokable", "QString kernelVersion()"},
    {33, "invokable", "QString kernelType()"},
    {34, "invokable", "QString currentCpuArchitecture()"},
    {35, "invokable", "QString buildCpuArchitecture()"},
    {36, "invokable", "QString buildAbi()"},
    {37, "invokable", "QString bootUniqueId()"},
    {38, "invokable", "QString cpuName()"},
    {39, "invokable", "QString osBit()"},
    {40, "invokable", "QString displayCard()"},
    {41, "invokable", "bool fileExists(QString path)"},
    {42, "invokable", "bool unzip(QString path, QString dest)"},
    {43, "default", "bool unzip(QString path)"},
    {44, "invokable", "bool decodeXXTea(QString path, QString dest, QString key)"},
    {45, "invokable", "bool rmDir(QString path)"},
    {46, "invokable", "bool deleteFile(QString path)"},
    {47, "invokable", "QString getCurrPath()"},
    {48, "invokable", "void startProcess(QString path, QStringList cmdline)"},
    {49, "invokable", "void setOssKey(QString id, QString secret)"},
    {50, "invokable", "bool pushToOSS(QString filePath, QString fileNameMd5, bool isSave)"},
    {51, "default", "bool pushToOSS(QString filePath, QString fileNameMd5)"},
    {52, "invokable", "bool pullFromOSS()"},
    {53, "invokable", "bool sensorsInit(QString staging_file_path, QString server_url, QString distinct_id, bool is_login_id, int max_staging_record_size, QString screenName, int screenWidth, int screenHeight)"},
    {54, "invokable", "bool sensorsTrack(QString eventName, QString eventData)"},
    {55, "invokable", "bool sensorsTrackSync(QString eventName, QString eventData)"},
    {56, "invokable", "bool sensorsLogin(QString userId)"},
    {57, "invokable", "void sensorsShutdown()"},
    {58, "invokable", "void sensorsAppInstall()"},
    {59, "invokable", "bool setBreakpadUserId(QString userId)"},
    {60, "invokable", "QString getNetworkInfo()"},
    {61, "invokable", "void pingDetection(int count, QString destIp)"},
    {62, "invokable", "void downloadDetection(QString url, QString saveName)"},
    {63, "invokable", "void pushOssDetection(QString uid, QString ossFolder)"},
    {64, "invokable", "QString getLocalIP()"},
    {65, "invokable", "void postDetection()"},
    {66, "invokable", "void invokeRootOnNetWorkDetection(QString invokeType, QString error)"},
    {67, "invokable", "void setWindowBorder(QWindow* window)"},
    {68, "invokable", "qlonglong getTotalSpace(QString iDriver)"},
    {69, "invokable", "qlonglong getFreeSpace(QString iDriver)"},
    {70, "invokable", "QStringList getDiskNames()"},};

// The three parts of a declaration that are compared against QMetaMethod: typeName(), the
// normalized methodSignature(), and parameterNames().
struct Parsed {
    QByteArray returnType;
    QByteArray signature;
    QList<QByteArray> parameterNames;
};

// "void f(QString a, int b)" -> return type, "f(QString,int)", {a, b}
Parsed parse(const char *declaration) {
    // The first run of non-spaces is the return type, the following word is the name, and
    // everything between the outer parentheses is the parameter list. A return type must therefore
    // contain no space.
    static const QRegularExpression re(QStringLiteral("^(\\S+)\\s+(\\w+)\\((.*)\\)$"));
    const auto m = re.match(QString::fromLatin1(declaration));
    Parsed p;
    // A declaration the pattern rejects leaves the signature empty. EveryEntryAtItsIndex asserts
    // on that, so a mistyped entry fails instead of passing unchecked.
    if (!m.hasMatch()) return p;
    p.returnType = m.captured(1).toLatin1();
    QStringList types;
    // An empty list such as "restart()" yields no parts, which gives the signature "restart()"
    // with no parameter names.
    for (const QString &param : m.captured(3).split(',', Qt::SkipEmptyParts)) {
        const QString trimmed = param.trimmed();
        // The last space separates the type from the name, and any other spaces are dropped from
        // the type. For example, "QWindow* window" gives the type "QWindow*" and the name
        // "window".
        const int space = trimmed.lastIndexOf(' ');
        types << trimmed.left(space).remove(' ');
        p.parameterNames << trimmed.mid(space + 1).toLatin1();
    }
    // Example: "bool writeLog(QString str, QString p)" becomes "writeLog(QString,QString)" with
    // the names {str, p}.
    p.signature = (m.captured(2) + "(" + types.join(',') + ")").toLatin1();
    return p;
}

// Both "invokable" and "default" fall through to Method, because Q_INVOKABLE functions that are
// not slots register as plain methods.
QMetaMethod::MethodType expectedType(const char *kind) {
    const QByteArray k(kind);
    if (k == "signal") return QMetaMethod::Signal;
    if (k == "slot") return QMetaMethod::Slot;
    return QMetaMethod::Method;
}

TEST(BridgeSurface, ClassNameAndEntryCount) {
    const QMetaObject &mo = LDUtil::staticMetaObject;
    EXPECT_STREQ(mo.className(), "LDUtil");
    // Subtracting methodOffset() counts only the methods LDUtil itself declares. The two checks
    // below apply the same rule to properties and enums.
    EXPECT_EQ(mo.methodCount() - mo.methodOffset(), int(std::size(kSurface)));
    EXPECT_EQ(mo.propertyCount(), mo.propertyOffset()) << "the bridge has no properties";
    EXPECT_EQ(mo.enumeratorCount(), mo.enumeratorOffset()) << "the bridge has no enums";
}

TEST(BridgeSurface, EveryEntryAtItsIndex) {
    const QMetaObject &mo = LDUtil::staticMetaObject;
    for (const Entry &e : kSurface) {
        SCOPED_TRACE(e.declaration);
        const Parsed expected = parse(e.declaration);
        ASSERT_FALSE(expected.signature.isEmpty());
        // This keeps mo.method() within range. An out-of-range index would yield an invalid
        // QMetaMethod, and this assertion stops the loop at the first bad entry instead.
        ASSERT_LT(mo.methodOffset() + e.index, mo.methodCount());
        const QMetaMethod m = mo.method(mo.methodOffset() + e.index);
        EXPECT_EQ(m.methodSignature(), expected.signature) << "index " << e.index;
        EXPECT_EQ(m.methodType(), expectedType(e.kind));
        EXPECT_EQ(m.access(), QMetaMethod::Public);
        EXPECT_EQ(QByteArray(m.typeName()), expected.returnType);
        // Parameter names are compared too, so renaming a parameter in the declaration fails here
        // even when the types stay the same.
        EXPECT_EQ(m.parameterNames(), expected.parameterNames);
    }
}

TEST(BridgeSurface, DefaultFormsFollowTheirFullForm) {
    // A "default" entry is the full form above it with trailing parameters cut.
    const QMetaObject &mo = LDUtil::staticMetaObject;
    for (const Entry &e : kSurface) {
        if (QByteArray(e.kind) != "default") continue;
        SCOPED_TRACE(e.declaration);
        const QMetaMethod shorter = mo.method(mo.methodOffset() + e.index);
        // The comparison is against the entry directly above, which may itself be a shortened
        // form. For example, download at index 15 is checked against index 14 (two parameters),
        // not index 13 (three parameters).
        const QMetaMethod full = mo.method(mo.methodOffset() + e.index - 1);
        EXPECT_EQ(shorter.name(), full.name());
        EXPECT_LT(shorter.parameterCount(), full.parameterCount());
        // Only the leading parameter types must agree. A shorter form has cut trailing parameters,
        // never reordered ones.
        for (int i = 0; i < shorter.parameterCount(); ++i)
            EXPECT_EQ(shorter.parameterType(i), full.parameterType(i));
    }
}

}  // namespace

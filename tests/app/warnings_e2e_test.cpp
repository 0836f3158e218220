// Mistakes a new front end makes that the host names: a root that is not a
// window, and bridge arguments of the wrong type. Each gives one line on
// standard error and one receiveLdError; the call itself goes on as before.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "hostfixture.h"

using numbra::test::HostFixture;

namespace {

// One row of the parameterised test. The name field becomes the test's suffix through the lambda
// at the end of INSTANTIATE_TEST_SUITE_P, so it has to be a valid gtest name.
struct WarningCase {
    const char *name;
    const char *call;     // script run once the front end is up
    // A null warning marks the control row. For that row the test asserts that neither standard
    // error nor receiveLdError carries any text about ldutil.
    const char *warning;  // the text the one warning line holds; nullptr: none
};

// The front end makes the call, waits for what follows, records every
// receiveLdError and the call's result, and quits.
QByteArray frontEnd(const QByteArray &call, const QString &report) {
    // The handler map hooks receiveLdError so that each error text is pushed onto root.errors. The
    // zero-interval timer runs the call on the first turn of the event loop, inside a function, so
    // that the call's value lands in root.result. The one-second timer gives warnings and replies
    // time to arrive, then writes the report and quits.
    QByteArray qml = HostFixture::windowFrontEnd(R"(
    property var errors: []
    property var result
    Timer { interval: 0; running: true; onTriggered: root.result = (function () { return CALL; })() }
    Timer {
        interval: 1000; running: true
        onTriggered: {
            ldutil.writeString(JSON.stringify({ errors: root.errors, result: root.result }), "REPORT");
            Qt.quit();
        }
    }
)",
                                                 {{"receiveLdError", "errors.push(String(e));"}});
    // CALL is replaced before REPORT, so a call text that contained REPORT would be rewritten too.
    // None of the cases does.
    qml.replace("CALL", call);
    qml.replace("REPORT", report.toUtf8());
    return qml;
}

class ArgumentWarningE2E : public ::testing::TestWithParam<WarningCase> {};

// The run has three stages: install the generated front end, run the host until it quits, then
// compare its standard error and the report the front end wrote.
TEST_P(ArgumentWarningE2E, WrongTypeGivesOneWarningNamingMethodAndType) {
    const WarningCase &c = GetParam();
    HostFixture host;
    const QString report = host.scratch() + "/report.json";
    ASSERT_TRUE(host.installFrontEnd(frontEnd(c.call, report)));
    QProcess *p = host.start();
    // The host has up to 60000 ms to exit. The front end quits by itself after about one second.
    ASSERT_TRUE(HostFixture::waitForExit(p, 60000));
    const QString err = HostFixture::errorOutput(p);
    const QJsonObject r = QJsonDocument::fromJson(HostFixture::readText(report).toUtf8()).object();
    // An empty object means the report was never written or would not parse, so the front end did
    // not reach its second timer. Standard error is printed to show why.
    ASSERT_FALSE(r.isEmpty()) << err.toStdString();

    // Only lines that mention "ldutil." are counted, so other host output cannot upset the count
    // of one.
    const QStringList lines = err.split('\n').filter(QStringLiteral("ldutil."));
    QStringList errors;
    for (const QJsonValue &v : r["errors"].toArray())
        if (v.toString().startsWith(QStringLiteral("ldutil."))) errors << v.toString();
    // This branch is taken only by the RightTypes row.
    if (!c.warning) {
        EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
        EXPECT_TRUE(errors.isEmpty());
        return;
    }
    // Standard error only has to contain the warning, since the line may carry a prefix. The
    // receiveLdError text must begin with it.
    ASSERT_EQ(lines.size(), 1) << err.toStdString();
    EXPECT_TRUE(lines[0].contains(c.warning)) << lines[0].toStdString();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(c.warning)) << errors[0].toStdString();
    // The call still did its work: a request id, or the analytics answer.
    EXPECT_FALSE(r["result"].isUndefined());
}

// The HTTP cases target port 1 on the loopback. The test needs only a value from the call, not a
// successful request. RightTypes returns an array of the three results, so its result is defined
// as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentWarningE2E,
    ::testing::Values(
        WarningCase{"HeadersString", R"(ldutil.httpGet("http://127.0.0.1:1/", "Accept|text/plain"))",
                    "ldutil.httpGet: headers must be an array of Name|value strings, not a string or an object"},
        WarningCase{"HeadersStringPost", R"(ldutil.httpPost("http://127.0.0.1:1/", "Accept|text/plain", "x"))",
                    "ldutil.httpPost: headers must be an array of Name|value strings, not a string or an object"},
        WarningCase{"EventDataObject", R"(ldutil.sensorsTrack("clicked", { page: 1 }))",
                    "ldutil.sensorsTrack: eventData must be a string of JSON text, not an object; it is sent "
                    "as the text [object Object]"},
        WarningCase{"EventDataObjectSync", R"(ldutil.sensorsTrackSync("clicked", { page: 1 }))",
                    "ldutil.sensorsTrackSync: eventData must be a string of JSON text, not an object"},
        WarningCase{"RightTypes",
                    R"([ldutil.httpGet("http://127.0.0.1:1/", ["Accept|text/plain"]),
                        ldutil.httpPost("http://127.0.0.1:1/", [], "x"),
                        ldutil.sensorsTrack("clicked", JSON.stringify({ page: 1 }))])",
                    nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// The handler is a plain function on a Rectangle root. Its report is a bare JSON array of the
// error texts.
TEST(RootWarningE2E, RootThatIsNotAWindowIsNamedOnce) {
    HostFixture host;
    const QString report = host.scratch() + "/report.json";
    QByteArray qml = R"(import QtQuick 2.15
Rectangle {
    id: root
    width: 100; height: 100
    property var errors: []
    function receiveLdError(e) { errors.push(String(e)) }
    Timer {
        interval: 500; running: true
        onTriggered: { ldutil.writeString(JSON.stringify(root.errors), "REPORT"); Qt.quit(); }
    }
}
)";
    qml.replace("REPORT", report.toUtf8());
    ASSERT_TRUE(host.installFrontEnd(qml));
    QProcess *p = host.start();
    ASSERT_TRUE(HostFixture::waitForExit(p, 60000));
    const QString err = HostFixture::errorOutput(p);
    const QString expected = QStringLiteral(
        "the root object of qrc:///common/Main.qml is a Rectangle, not a window: nothing is shown; "
        "make the root a Window or an ApplicationWindow");
    // filter keeps lines containing the whole expected text. Exactly one such line shows the
    // warning is given once.
    EXPECT_EQ(err.split('\n').filter(expected).size(), 1) << err.toStdString();
    // Equality with a one-item list means receiveLdError got this text once and nothing else.
    const QStringList errors = QJsonDocument::fromJson(HostFixture::readText(report).toUtf8()).toVariant().toStringList();
    EXPECT_EQ(errors, QStringList{expected});
    // Exit code 0 after Qt.quit shows the host kept running a front end that shows nothing.
    EXPECT_EQ(p->exitCode(), 0) << "the front end still runs";
}

TEST(RootWarningE2E, WindowRootsAreNotWarnedAbout) {
    HostFixture host;
    const QString report = host.scratch() + "/report.json";
    // ApplicationWindow too; windowFrontEnd gives a plain Window.
    QByteArray qml = HostFixture::windowFrontEnd(R"(
    Timer { interval: 300; running: true; onTriggered: { ldutil.writeString("done", "REPORT"); Qt.quit(); } }
)");
    // This depends on windowFrontEnd emitting exactly this import and root line. If the text
    // differs, replace changes nothing and a plain Window is tested instead.
    qml.replace("import QtQuick.Window 2.15\nWindow {", "import QtQuick.Controls 2.15\nApplicationWindow {");
    qml.replace("REPORT", report.toUtf8());
    ASSERT_TRUE(host.installFrontEnd(qml));
    QProcess *p = host.start();
    ASSERT_TRUE(HostFixture::waitForExit(p, 60000));
    // The report exists only if the timer fired, which proves the ApplicationWindow front end
    // loaded and ran.
    ASSERT_TRUE(QFile::exists(report)) << HostFixture::errorOutput(p).toStdString();
    EXPECT_FALSE(HostFixture::errorOutput(p).contains("not a window"));
}

}  // namespace

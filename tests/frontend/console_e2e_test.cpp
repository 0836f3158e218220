// The host with its bundled packs in a real window on a virtual display.
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include "hostfixture.h"

using numbra::test::HostFixture;

namespace {

// Runs a helper program with the host's display; returns its standard output.
QString run(HostFixture &host, const QString &program, const QStringList &args, int *exitCode = nullptr) {
    QProcess p;
    p.setProcessEnvironment(host.environment());
    p.start(program, args);
    p.waitForFinished(90000);
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

TEST(ConsoleE2E, ShowsTheConsoleAndEndsCleanlyOnClose) {
    HostFixture host;
    const QString windowTool = QStringLiteral(NUMBRA_SOURCE_DIR "/scripts/lib/x11window.py");
    QProcess *p = host.start();

    int code = -1;
    const QString window = run(host, "python3", {windowTool, "wait", "Numbra host console", "60"}, &code);
    ASSERT_EQ(code, 0) << "no console window: " << HostFixture::errorOutput(p).toStdString();
    ASSERT_FALSE(window.isEmpty());

    // The window shows the console, not a blank or single-colour surface.
    const QString shot = host.scratch() + "/console.png";
    QString colours;
    for (int attempt = 0; attempt < 50; ++attempt) {
        run(host, "import", {"-window", window, shot});
        colours = run(host, "convert", {shot, "-format", "%k", "info:"});
        if (colours.toInt() > 50) break;
    }
    EXPECT_GT(colours.toInt(), 50) << "distinct colours in " << shot.toStdString();
    const QString size = run(host, "convert", {shot, "-format", "%w %h", "info:"});
    EXPECT_EQ(size, "1100 720");

    run(host, "python3", {windowTool, "close", window});
    ASSERT_TRUE(HostFixture::waitForExit(p, 30000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_TRUE(HostFixture::readText(host.appData() + "/log.txt").split('\n').contains("app started"));
}

}  // namespace

// The environment list's line rules, applied to this process's environment.
#include "host/envlist.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Fixture that unsets every variable these tests touch before each test, so a value left by an
// earlier test or by the shell cannot make a check pass.
class EnvList : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *name : {"NUMBRA_T_A", "NUMBRA_T_B", "NUMBRA_T_C", "NUMBRA_T_EMPTY", "NUMBRA_T_CR"})
            unsetenv(name);
    }
    // Returns nullptr for an unset variable, which lets the tests tell a skipped line apart from a
    // line that set an empty value.
    static const char *get(const char *name) { return std::getenv(name); }
};

TEST_F(EnvList, AppliesWellFormedLinesAndSkipsTheRest) {
    // The text is split at newlines into name:value lines. A line is applied only when it has
    // exactly one colon, so the blank line, "no colon here" and "NUMBRA_T_B:x:y" set nothing.
    // "NUMBRA_T_EMPTY:" still sets the variable, to an empty value. Lines are applied in order, so
    // the last line for a name wins: NUMBRA_T_A ends as "second".
    numbra::host::envlist::apply(QStringLiteral("NUMBRA_T_A:first\n"
                                          "\n"
                                          "NUMBRA_T_B:x:y\n"
                                          "no colon here\n"
                                          "NUMBRA_T_C:--flag one two\n"
                                          "NUMBRA_T_EMPTY:\n"
                                          "NUMBRA_T_A:second"));
    ASSERT_NE(get("NUMBRA_T_A"), nullptr);
    EXPECT_STREQ(get("NUMBRA_T_A"), "second") << "a later line replaces an earlier value";
    EXPECT_EQ(get("NUMBRA_T_B"), nullptr) << "two colons: skipped";
    ASSERT_NE(get("NUMBRA_T_C"), nullptr);
    EXPECT_STREQ(get("NUMBRA_T_C"), "--flag one two");
    ASSERT_NE(get("NUMBRA_T_EMPTY"), nullptr);
    EXPECT_STREQ(get("NUMBRA_T_EMPTY"), "");
}

TEST_F(EnvList, OverridesTheRenderingChoice) {
    // The variable is preset to another value to show that apply() overwrites an existing variable
    // instead of only filling in absent ones.
    setenv("QT_OPENGL", "software", 1);
    numbra::host::envlist::apply(QStringLiteral("QT_OPENGL:desktop"));
    EXPECT_STREQ(get("QT_OPENGL"), "desktop");
    unsetenv("QT_OPENGL");
}

TEST_F(EnvList, DefaultLineSetsWebEngineFlags) {
    unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // The default line, once applied, must set the WebEngine flags variable to exactly the string
    // below; any change to the default flags has to be made here too.
    numbra::host::envlist::apply(numbra::host::envlist::defaultLine());
    ASSERT_NE(get("QTWEBENGINE_CHROMIUM_FLAGS"), nullptr);
    EXPECT_STREQ(get("QTWEBENGINE_CHROMIUM_FLAGS"),
                 "--ignore-gpu-blacklist --autoplay-policy=no-user-gesture-required --disable-web-security "
                 "--enable-quic --no-sandbox");
    unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
}

}  // namespace

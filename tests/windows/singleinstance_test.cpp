// What the single-instance check relies on: Windows frees a named section with
// its last handle, so one whose holder died is gone rather than orphaned.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/singleinstance.h"
#include "wintest.h"

namespace {

TEST(WindowsSingleInstance, SectionIsHeldWhileItsHolderLivesAndGoneOnceItIsKilled) {
    const std::string name = "Local\\numbra-instance-test-" + std::to_string(GetCurrentProcessId());
    const std::wstring wideName(name.begin(), name.end());
    numbra::wintest::ChildProcess holder({L"--hold-section", wideName});
    ASSERT_TRUE(holder.started());
    ASSERT_EQ(holder.readLine(), "held");

    HANDLE attached = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    ASSERT_NE(attached, nullptr) << "the holder's section is not visible: " << GetLastError();
    EXPECT_FALSE(numbra::platform::isSharedMemoryOrphaned(name));
    CloseHandle(attached);

    holder.kill();
    HANDLE afterwards = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    const DWORD error = GetLastError();
    EXPECT_EQ(afterwards, nullptr) << "the section outlived its only holder";
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    if (afterwards) CloseHandle(afterwards);
}

}  // namespace

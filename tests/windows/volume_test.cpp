// Volume figures from the platform layer, compared with the Linux side's
// statvfs of the file system that holds drive C: (wine-run.sh passes it in).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/volume.h"
#include "wintest.h"

namespace {

using numbra::wintest::utf8;

using numbra::platform::volumeSpace;

// A fresh folder in the temporary folder, removed again with what it holds.
class TempFolder {
public:
    // GetTempPathW ends its path with a backslash, so name and process id are appended directly;
    // the process id keeps the folders of parallel runs apart.
    explicit TempFolder(const std::wstring &name) {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        path_ = std::wstring(base) + name + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    // The file one test creates is deleted first, since RemoveDirectoryW removes only an empty
    // folder.
    ~TempFolder() {
        DeleteFileW((path_ + L"\\file.txt").c_str());
        RemoveDirectoryW(path_.c_str());
    }
    const std::wstring &path() const { return path_; }

private:
    std::wstring path_;
};

// Drive C: as the Linux side reports it, both figures in bytes; both stay zero when the variable
// is missing.
struct LinuxFigure {
    long long total = 0;
    long long blockSize = 0;
};

// NUMBRA_LINUX_DRIVE_C: "<blocks> <block size>" from stat -f on the Linux side.
LinuxFigure linuxDriveC() {
    LinuxFigure figure;
    const char *text = std::getenv("NUMBRA_LINUX_DRIVE_C");
    if (!text) return figure;
    char *end = nullptr;
    // end points just past the block count, so the second strtoll reads the block size after the
    // space: "1000 4096" gives 4096000 bytes, and with no second number both block size and total
    // are 0.
    const long long blocks = std::strtoll(text, &end, 10);
    figure.blockSize = std::strtoll(end, nullptr, 10);
    figure.total = blocks * figure.blockSize;
    return figure;
}

TEST(WindowsVolume, DriveCAndFoldersBelowItHaveTheLinuxTotal) {
    const LinuxFigure onLinux = linuxDriveC();
    ASSERT_GT(onLinux.total, 0) << "NUMBRA_LINUX_DRIVE_C is not set: run the test through tests/windows/wine-run.sh";
    TempFolder plain(L"numbra-volume-");
    TempFolder nonAscii(L"numbra-\u00E9t\u00E9-\u4E16\u754C-");
    // The drive root, subfolders, forward slashes, lower case, a trailing backslash and non-ASCII
    // folder names all lie on drive C:, so each must report its total.
    const std::string folders[] = {
        "C:\\", "C:\\windows", "C:/windows/system32", "c:\\WINDOWS\\", utf8(plain.path()), utf8(nonAscii.path()),
    };
    for (const std::string &folder : folders) {
        const auto space = volumeSpace(folder);
        // The two totals may differ by at most one block.
        EXPECT_LE(std::llabs(space.total - onLinux.total), onLinux.blockSize)
            << folder << ": " << space.total << " here, " << onLinux.total << " on the Linux side";
        EXPECT_GT(space.free, 0) << folder;
        EXPECT_LE(space.free, space.total) << folder;
    }
}

TEST(WindowsVolume, WhatIsNoFolderOnAVolumeGivesMinusOne) {
    TempFolder folder(L"numbra-volume-file-");
    const std::wstring file = folder.path() + L"\\file.txt";
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandle(handle);

    // The first drive letter nothing is mapped to.
    std::string missingDrive;
    const DWORD drives = GetLogicalDrives();
    // Bit n of the mask stands for the letter 'A' + n, so D is bit 3; the search takes the first
    // unset bit from D to Y.
    for (int letter = 'D'; letter <= 'Y' && missingDrive.empty(); ++letter) {
        if (!(drives & (1u << (letter - 'A')))) missingDrive = std::string(1, static_cast<char>(letter)) + ":\\";
    }
    ASSERT_FALSE(missingDrive.empty()) << "every drive letter is in use";

    // A missing folder, a file, an empty path and an unmapped drive must each give -1 for both
    // figures.
    const std::string paths[] = {"C:\\no such folder\\below", utf8(file), "", missingDrive};
    for (const std::string &path : paths) {
        const auto space = volumeSpace(path);
        EXPECT_EQ(space.total, -1) << '"' << path << '"';
        EXPECT_EQ(space.free, -1) << '"' << path << '"';
    }
}

}  // namespace

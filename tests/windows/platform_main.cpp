// The platform tests' program. Started with a helper role as its first
// argument it serves a test as a child process instead of running the tests:
//   --print-process-id     prints what the platform layer says its process id is
//   --hold-section NAME    creates the named shared-memory section, prints
//                          "held" and waits until it is ended
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "platform/probeclock.h"

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--print-process-id") == 0) {
        std::printf("%lu\n", static_cast<unsigned long>(numbra::platform::currentProcessId()));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--hold-section") == 0) {
        HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, argv[2]);
        if (!section) return 1;
        std::printf("held\n");
        std::fflush(stdout);
        Sleep(INFINITE);
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

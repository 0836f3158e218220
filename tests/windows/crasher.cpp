// Test program for Breakpad's Windows client: installs the exception handler,
// writing into the folder given as the only argument, then dereferences a null
// pointer on a second thread. Standard output gets, in this order:
//   "crashing thread <thread id>"            (just before the fault)
//   "dump <folder>\<id>.dmp ok" or "... failed"  (from the minidump callback)
// The process then ends with the access violation's code, 0xC0000005.
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

#include "client/windows/handler/exception_handler.h"

namespace {

std::string utf8(const wchar_t *text) {
    char out[1024];
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
    return n > 0 ? std::string(out) : std::string();
}

// Runs on Breakpad's handler thread once the dump is written.
bool dumpCallback(const wchar_t *folder, const wchar_t *id, void * /*context*/, EXCEPTION_POINTERS * /*exception*/,
                  MDRawAssertionInfo * /*assertion*/, bool succeeded) {
    std::printf("dump %s\\%s.dmp %s\n", utf8(folder).c_str(), utf8(id).c_str(), succeeded ? "ok" : "failed");
    std::fflush(stdout);
    return succeeded;
}

// Read through a volatile so the compiler cannot see that it is null.
int *volatile nullTarget = nullptr;

__attribute__((noinline)) void crashHere() {
    std::printf("crashing thread %lu\n", static_cast<unsigned long>(GetCurrentThreadId()));
    std::fflush(stdout);
    *nullTarget = 42;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: windows_crasher DUMP_FOLDER\n");
        return 2;
    }
    google_breakpad::ExceptionHandler handler(argv[1], /*filter=*/nullptr, dumpCallback, /*callback_context=*/nullptr,
                                              google_breakpad::ExceptionHandler::HANDLER_ALL);
    std::thread crashing(crashHere);
    crashing.join();
    std::fprintf(stderr, "the null dereference did not crash\n");
    return 3;
}

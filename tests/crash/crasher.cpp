// Test program: installs Breakpad's exception handler writing into the folder
// given as the only argument, then dereferences a null pointer on a second
// thread. Standard output gets, in this order:
//   "crashing thread <kernel thread id>"  (just before the fault)
//   "dump <path> ok" or "dump <path> failed"  (from the minidump callback)
// The process then dies of SIGSEGV, re-raised by Breakpad after the dump.
#include "client/linux/handler/exception_handler.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace {

// Async-signal-safe output: no allocation, no locks, only write(2).
void writeText(const char *text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

// Runs inside the crashed process's signal handler.
bool dumpCallback(const google_breakpad::MinidumpDescriptor &descriptor, void * /*context*/,
                  bool succeeded) {
    writeText("dump ");
    writeText(descriptor.path());
    writeText(succeeded ? " ok\n" : " failed\n");
    return succeeded;
}

// Read through a volatile so the compiler cannot see that it is null.
int *volatile nullTarget = nullptr;

__attribute__((noinline)) void crashHere() {
    std::printf("crashing thread %ld\n", static_cast<long>(syscall(SYS_gettid)));
    std::fflush(stdout);
    *nullTarget = 42;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DUMP_FOLDER\n", argv[0]);
        return 2;
    }
    google_breakpad::MinidumpDescriptor descriptor(argv[1]);
    google_breakpad::ExceptionHandler handler(descriptor, /*filter=*/nullptr, dumpCallback,
                                              /*callback_context=*/nullptr,
                                              /*install_handler=*/true, /*server_fd=*/-1);
    std::thread crashing(crashHere);
    crashing.join();
    std::fprintf(stderr, "the null dereference did not crash\n");
    return 3;
}

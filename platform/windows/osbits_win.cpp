// A 64-bit process needs a 64-bit Windows. A 32-bit process asks whether it
// runs under WOW64; IsWow64Process is looked up at run time because the oldest
// 32-bit systems lack it, and its absence means a 32-bit system.
#include "platform/osbits.h"

#include <windows.h>

namespace numbra::platform {

bool isOperatingSystem64Bit() {
    if (sizeof(void *) == 8) return true;
    using IsWow64ProcessFn = BOOL(WINAPI *)(HANDLE, PBOOL);
    HMODULE kernel32 = GetModuleHandleW(L"kernel32");
    if (!kernel32) return false;
    auto isWow64Process =
        reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void *>(GetProcAddress(kernel32, "IsWow64Process")));
    if (!isWow64Process) return false;
    BOOL wow64 = FALSE;
    if (!isWow64Process(GetCurrentProcess(), &wow64)) return false;
    return wow64 != FALSE;
}

const char *operatingSystemName() { return "Windows"; }

}  // namespace numbra::platform

// The kernel's machine name tells the operating system's word size, whatever
// the word size of this process.
#include "platform/osbits.h"

#include <sys/utsname.h>

#include <cstring>

namespace numbra::platform {

bool isOperatingSystem64Bit() {
    utsname info{};
    if (uname(&info) != 0) return sizeof(void *) == 8;
    // x86_64, aarch64, ppc64(le), riscv64, mips64, sparc64, loongarch64, ia64
    // carry their width in the name; s390x and alpha do not.
    return std::strstr(info.machine, "64") != nullptr || std::strcmp(info.machine, "s390x") == 0 ||
           std::strcmp(info.machine, "alpha") == 0;
}

const char *operatingSystemName() { return "Linux"; }

}  // namespace numbra::platform

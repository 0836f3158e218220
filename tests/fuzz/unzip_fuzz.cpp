// Archives given to unzip: the input is written as a ZIP file and unpacked
// into a fresh folder inside this process's scratch folder; nothing may land
// outside that folder.
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/fileservices.h"
#include "fuzzinput.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const fs::path scratch = numbra::fuzz::scratchFolder();
    const fs::path archive = scratch / "input.zip";
    const fs::path dest = scratch / "out";
    std::error_code ignored;
    fs::remove_all(dest, ignored);
    fs::create_directories(dest);
    numbra::fuzz::writeFile(archive.string(), data, size);
    (void)numbra::files::unzip(QString::fromStdString(archive.string()), QString::fromStdString(dest.string()));
    // The scratch folder holds the archive and the destination, nothing else.
    for (const auto &entry : fs::directory_iterator(scratch)) {
        if (entry.path() != archive && entry.path() != dest) {
            std::fprintf(stderr, "unzip wrote outside its destination: %s\n", entry.path().c_str());
            std::abort();
        }
    }
    fs::remove_all(dest, ignored);
    return 0;
}

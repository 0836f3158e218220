// numbra-crash-upload DUMP_FILE CRASH_FOLDER USER_ID
//
// Started by the host's crash handler after a minidump was written: uploads
// DUMP_FILE as CRASH_FOLDER + USER_ID + ".dmp", or, with an empty USER_ID, as
// CRASH_FOLDER + the dump's file name. The endpoint, bucket and keys come from
// the environment (NUMBRA_OSS_ENDPOINT, NUMBRA_OSS_BUCKET, NUMBRA_OSS_KEY_ID,
// NUMBRA_OSS_KEY_SECRET). Exits 0 when the object was stored, 1 when the
// upload failed, 2 on a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "oss/ossupload.h"

namespace {

std::string environment(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DUMP_FILE CRASH_FOLDER USER_ID\n", argv[0]);
        return 2;
    }
    const std::string dumpFile = argv[1];
    const std::string userId = argv[3];
    std::string objectName = argv[2];
    if (userId.empty()) {
        const auto slash = dumpFile.find_last_of('/');
        objectName += slash == std::string::npos ? dumpFile : dumpFile.substr(slash + 1);
    } else {
        objectName += userId + ".dmp";
    }

    const auto result = numbra::oss::uploadFile(
        environment("NUMBRA_OSS_KEY_ID"), environment("NUMBRA_OSS_KEY_SECRET"), numbra::oss::configuredEndpoint(),
        numbra::oss::configuredBucket(), dumpFile, objectName, false,
        [](const numbra::oss::UploadResult &uploaded) {
            std::fprintf(stderr, "push speed =  \"%s\"\nurl =  \"%s\"\n", uploaded.speedText.c_str(),
                         uploaded.url.c_str());
        });
    return result.ok() ? 0 : 1;
}

// Uploads one file with PutObject: oss_bench_put <endpoint> <bucket> <key> <file>.
// Prints "<seconds> <peak resident KiB>"; the file is streamed, never loaded whole.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

#include "oss/client/clientlibrary.h"
#include "oss/client/ossclient.h"

// Takes exactly four arguments (endpoint, bucket, key and file) and exits with 2 otherwise.
int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s endpoint bucket key file\n", argv[0]);
        return 2;
    }
    // The library is set up before the client exists. The inner block destroys the client and the
    // stream before ShutdownClientLibrary runs.
    numbra::oss::client::InitClientLibrary();
    int status = 0;
    {
        numbra::oss::client::ClientOptions options;
        numbra::oss::client::OssClient client(argv[1], "bench-id", "bench-secret", options);
        auto file = std::make_shared<std::fstream>(argv[4], std::ios::in | std::ios::binary);
        auto start = std::chrono::steady_clock::now();
        auto outcome = client.PutObject(numbra::oss::client::PutObjectRequest(argv[2], argv[3], file));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!outcome.IsSuccess()) {
            std::fprintf(stderr, "PutObject failed: %s %s\n", outcome.Error().Code().c_str(),
                         outcome.Error().Message().c_str());
            status = 1;
        } else {
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            // On Linux ru_maxrss is in kilobytes. It is the peak for the whole process, not just
            // for the upload.
            std::printf("%.3f %ld\n", seconds, usage.ru_maxrss);
        }
    }
    numbra::oss::client::ShutdownClientLibrary();
    return status;
}

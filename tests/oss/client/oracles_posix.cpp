/*
 * Gets each answer by writing the inputs to files in a temporary directory and running openssl,
 * base64, date or xz through the shell, then reading back what they print. RunCommand is the only
 * path to the tools, and each oracle trims or splits its text into the shape oracles.h declares.
 * The TempDir lives only for the call, so its files last just as long as the command needs them.
 */
#include "oracles.h"

#include <cstdio>

#include "tempdir.h"

namespace numbra::test {
namespace {

// Standard output of a shell command.
std::string RunCommand(const std::string &command) {
    // Whatever was read so far is returned, which is empty when popen fails; callers treat empty
    // output as having no answer.
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

}  // namespace

std::string HmacSha1Base64(const std::string &text, const std::string &key) {
    numbra::test::TempDir dir;
    numbra::test::writeFile(dir.file("text"), text);
    numbra::test::writeFile(dir.file("key"), key);
    std::string out = RunCommand("openssl dgst -sha1 -hmac \"$(cat " + dir.file("key") + ")\" -binary " +
                                 dir.file("text") + " | base64");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::vector<std::string> HttpDates(const std::vector<int64_t> &instants) {
    numbra::test::TempDir dir;
    std::string list;
    // Each line reads "@<seconds>", for example "@0". date reads this as seconds since 1970, and
    // LC_ALL=C keeps the day and month names in English.
    for (auto t : instants) list += "@" + std::to_string(t) + "\n";
    numbra::test::writeFile(dir.file("instants"), list);
    const std::string out = RunCommand("LC_ALL=C date -u '+%a, %d %b %Y %H:%M:%S GMT' -f " + dir.file("instants"));
    std::vector<std::string> dates;
    size_t start = 0;
    // Splits on line feeds. Any text after the last line feed is not kept.
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        dates.push_back(out.substr(start, end - start));
    return dates;
}

std::optional<uint64_t> XzCrc64(const std::string &bytes) {
    numbra::test::TempDir dir;
    if (!numbra::test::writeFile(dir.file("data"), bytes)) return std::nullopt;
    // xz stores the CRC-64 of the uncompressed data in its block index.
    const std::string listing = RunCommand("xz -C crc64 -0 -k -f " + dir.file("data") + " && xz --robot --list -vv " +
                                           dir.file("data.xz") + " | awk -F'\\t' '$1==\"block\"{print $11}'");
    if (listing.empty()) return std::nullopt;
    return std::stoull(listing, nullptr, 16);
}

}  // namespace numbra::test

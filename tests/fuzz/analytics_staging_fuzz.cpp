// The analytics staging file as a previous run (or anything else) left it:
// loaded into a store's queue, which must stay within its record limit.
#include <cstdlib>
#include <string>

#include "analytics/client/stagingconsumer.h"
#include "fuzzinput.h"

using numbra::analytics::client::StagingConsumer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const auto input = numbra::fuzz::splitFirst(data, size);
    const std::string path = numbra::fuzz::scratchFolder() + "/staging";
    numbra::fuzz::writeFile(path, input.rest, input.restSize);
    const std::uint32_t limit = 1 + input.first % 40;
    // No collector: nothing is sent, loading is what is exercised.
    StagingConsumer store("", path, limit);
    store.EnableFileStaging(input.first & 0x80);
    store.LoadStagedRecords();
    const auto records = store.QueuedRecords();
    if (records.size() > limit || store.QueueSize() != records.size()) std::abort();
    store.ClearRecords();
    return 0;
}

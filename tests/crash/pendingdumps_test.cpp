// The queue of pending crash dumps: which dumps stay, in which order they are
// sent, under which names, and what is deleted when.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "crash/pendingdumps.h"
#include "tempdir.h"

namespace {

namespace fs = std::filesystem;
using namespace numbra::crash;
using std::chrono::hours;
using std::chrono::minutes;

// Each test gets its own TempDir, and `now` is read once here so that the ages given to add and
// the `now` passed to scanPendingDumps measure from the same instant. With two clock reads, a dump
// aged 30 days minus one hour would drift against the limit by the time between the reads.
class DumpFolder : public ::testing::Test {
protected:
    void SetUp() override { now = fs::file_time_type::clock::now(); }

    fs::path path(const std::string &name) const { return fs::path(dir.path()) / name; }
    // A file written `age` before now.
    void add(const std::string &name, fs::file_time_type::duration age, const std::string &bytes = "MDMP") {
        // The file is written first and then backdated, because writing it sets its modification
        // time to the present.
        ASSERT_TRUE(numbra::test::writeFile(path(name).string(), bytes));
        // The age becomes a modification time before the fixture's instant. For example, hours(3)
        // stamps the file three hours before `now`.
        fs::last_write_time(path(name), now - age);
    }
    // Every directory entry is listed, subdirectories included, as a set of names. Comparisons
    // therefore ignore listing order but still see anything left behind.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
        return names;
    }
    // Only file names are kept, in their original order, so the expected values do not depend on
    // where the temporary folder lives.
    static std::vector<std::string> names(const std::vector<fs::path> &paths) {
        std::vector<std::string> result;
        for (const fs::path &p : paths) result.push_back(p.filename().string());
        return result;
    }

    numbra::test::TempDir dir;
    fs::file_time_type now;
};

// One pruning scenario. It holds the dumps to create as name/age pairs, the pending names expected
// oldest first, and the expired names split by the reason the scan gives.
struct PruneCase {
    const char *name;
    std::vector<std::pair<std::string, hours>> dumps;
    std::vector<std::string> pending;  // oldest first
    std::set<std::string> tooOld;
    std::set<std::string> beyondNewest;
};

class Pruning : public DumpFolder, public ::testing::WithParamInterface<PruneCase> {};

// The test creates the dumps, scans once and compares the pending order and both expiry sets. It
// then checks that the folder holds exactly the pending dumps, which shows the scan itself deletes
// what it expires.
TEST_P(Pruning, KeepsTheTenNewestWithinThirtyDaysOldestFirst) {
    const PruneCase &c = GetParam();
    for (const auto &dump : c.dumps) add(dump.first, dump.second);

    const QueueScan scan = scanPendingDumps(dir.path(), now);

    EXPECT_EQ(names(scan.pending), c.pending);
    std::set<std::string> tooOld, beyond;
    // Each expired entry pairs a path with its Expiry. Any entry that is not TooOld is counted as
    // beyond the newest ten.
    for (const auto &expired : scan.expired) {
        (expired.second == Expiry::TooOld ? tooOld : beyond).insert(expired.first.filename().string());
    }
    EXPECT_EQ(tooOld, c.tooOld);
    EXPECT_EQ(beyond, c.beyondNewest);
    EXPECT_EQ(files(), std::set<std::string>(c.pending.begin(), c.pending.end())) << "expired dumps must be gone";
}

std::vector<std::pair<std::string, hours>> twelveAndAnOldOne() {
    std::vector<std::pair<std::string, hours>> dumps;
    for (int i = 0; i < 12; ++i) dumps.push_back({"d" + std::to_string(i) + ".dmp", hours(i + 1)});
    dumps.push_back({"old.dmp", hours(31 * 24)});
    return dumps;
}

// Each instance is named after PruneCase::name. In AgeBeforeCount, edge.dmp sits one hour inside
// 30 days and stale.dmp one hour past it, so the limit falls between them.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pruning,
    ::testing::Values(
        PruneCase{"Empty", {}, {}, {}, {}},
        PruneCase{"OldestFirst",
                  {{"b.dmp", hours(1)}, {"a.dmp", hours(5)}, {"c.dmp", hours(3)}},
                  {"a.dmp", "c.dmp", "b.dmp"},
                  {},
                  {}},
        PruneCase{"TwelveAndOneOfThirtyOneDays",
                  twelveAndAnOldOne(),
                  {"d9.dmp", "d8.dmp", "d7.dmp", "d6.dmp", "d5.dmp", "d4.dmp", "d3.dmp", "d2.dmp", "d1.dmp", "d0.dmp"},
                  {"old.dmp"},
                  {"d10.dmp", "d11.dmp"}},
        // The age limit is applied before the count: old dumps never take a
        // place among the ten.
        PruneCase{"AgeBeforeCount",
                  {{"new.dmp", hours(2)}, {"edge.dmp", hours(30 * 24 - 1)}, {"stale.dmp", hours(30 * 24 + 1)}},
                  {"edge.dmp", "new.dmp"},
                  {"stale.dmp"},
                  {}}),
    [](const auto &info) { return std::string(info.param.name); });

// With identical modification times, the order falls back to ascending file name.
TEST_F(DumpFolder, EqualTimesAreOrderedByName) {
    for (const char *name : {"c.dmp", "a.dmp", "b.dmp"}) add(name, hours(1));
    EXPECT_EQ(names(scanPendingDumps(dir.path(), now).pending), (std::vector<std::string>{"a.dmp", "b.dmp", "c.dmp"}));
}

// Eleven dumps make d10, the oldest at 11 hours, the one beyond the newest ten. Its .object name
// file is expected to go with it, and so is a name file whose dump is absent. Files that are
// neither *.dmp nor *.dmp.object stay however old they are, and so does a directory named like a
// dump.
TEST_F(DumpFolder, OnlyDumpsAndTheirNameFilesAreTouched) {
    for (int i = 0; i < 11; ++i) add("d" + std::to_string(i) + ".dmp", hours(i + 1));
    add("d10.dmp.object", hours(1), "crash_Numbra/u-1.dmp\n");  // beside an expired dump
    add("d0.dmp.object", hours(1), "crash_Numbra/u-2.dmp\n");   // beside a pending dump
    add("gone.dmp.object", hours(1), "crash_Numbra/u-3.dmp\n");  // its dump is gone
    add("notes.txt", hours(40 * 24));
    add("d1.dmp.txt", hours(40 * 24));
    add("old.object", hours(40 * 24));
    fs::create_directory(path("folder.dmp"));

    const QueueScan scan = scanPendingDumps(dir.path(), now);

    // The folder.dmp directory is not counted, so exactly d0 to d9 are pending.
    EXPECT_EQ(scan.pending.size(), 10u);
    const std::set<std::string> left = files();
    for (const char *kept : {"notes.txt", "d1.dmp.txt", "old.object", "folder.dmp", "d0.dmp", "d0.dmp.object"}) {
        EXPECT_EQ(left.count(kept), 1u) << kept;
    }
    for (const char *removed : {"d10.dmp", "d10.dmp.object", "gone.dmp.object"}) {
        EXPECT_EQ(left.count(removed), 0u) << removed;
    }
}

// A folder that does not exist yields an empty scan rather than a failure.
TEST_F(DumpFolder, MissingFolderGivesAnEmptyScan) {
    const QueueScan scan = scanPendingDumps(path("absent"), now);
    EXPECT_TRUE(scan.pending.empty());
    EXPECT_TRUE(scan.expired.empty());
}

// A non-empty user id gives prefix + id + ".dmp". An empty one gives prefix + the dump's file
// name, with its directory dropped.
TEST(ObjectNames, DefaultNameUsesTheUserIdOrTheDumpsName) {
    EXPECT_EQ(defaultObjectName("crash_Numbra/", "u-7", "/x/1a2b.dmp"), "crash_Numbra/u-7.dmp");
    EXPECT_EQ(defaultObjectName("crash_NumbraTest/", "", "/x/1a2b.dmp"), "crash_NumbraTest/1a2b.dmp");
}

// The name file is accepted only when it holds a single line ending in ".dmp", optionally followed
// by \n or \r\n. A name starting with "/" or containing a control character is rejected. The
// prefix argument only builds the fallback: "crash_NumbraTest/u-2.dmp" is accepted though
// "crash_Numbra/" is passed.
TEST_F(DumpFolder, RecordedNameIsUsedOnlyWhenItLooksLikeOne) {
    struct Case {
        const char *recorded;  // null: no name file
        std::string expected;
    };
    const std::string fallback = "crash_Numbra/id.dmp";
    const Case cases[] = {
        {nullptr, fallback},
        {"crash_Numbra/u-1.dmp\n", "crash_Numbra/u-1.dmp"},
        {"crash_NumbraTest/u-2.dmp\r\n", "crash_NumbraTest/u-2.dmp"},
        {"crash_Numbra/u-3.dmp", "crash_Numbra/u-3.dmp"},
        {"", fallback},
        {"\n", fallback},
        {"crash_Numbra/u-4.dm", fallback},              // torn write
        {"crash_Numbra/u\n5.dmp\n", fallback},          // two lines
        {"/etc/u-6.dmp\n", fallback},
        {"crash_Numbra/u\x7f" "7.dmp\n", fallback},
    };
    add("id.dmp", hours(1));
    for (const Case &c : cases) {
        // The previous case's name file is removed first, so the null case really has no file.
        fs::remove(objectNameFile(path("id.dmp")));
        if (c.recorded) {
            ASSERT_TRUE(numbra::test::writeFile(objectNameFile(path("id.dmp")).string(), c.recorded));
        }
        EXPECT_EQ(objectNameOf(path("id.dmp"), "crash_Numbra/"), c.expected) << (c.recorded ? c.recorded : "(none)");
    }

    // The store's limit of 1023 bytes for a name.
    const std::string longest = "crash_Numbra/" + std::string(1023 - 17, 'u') + ".dmp";
    // "crash_Numbra/" is 13 bytes and ".dmp" is 4, which makes 17. So 1006 'u's give a name of
    // exactly 1023 bytes, which must still be read back.
    ASSERT_EQ(longest.size(), 1023u);
    ASSERT_TRUE(writeObjectName(path("id.dmp"), longest));
    EXPECT_EQ(objectNameOf(path("id.dmp"), "crash_Numbra/"), longest);
    // With one more byte the name is 1024 bytes. Writing it succeeds, but reading it back yields
    // the fallback, so the length limit applies when the name is read.
    ASSERT_TRUE(writeObjectName(path("id.dmp"), "u" + longest));
    EXPECT_EQ(objectNameOf(path("id.dmp"), "crash_Numbra/"), fallback);
}

// A pass over the queue with an uploader that records what it is asked to send.
class QueuePass : public DumpFolder {
protected:
    // The closure records "file as name" for every call and reports failure for the files in
    // refused. It captures `this`, so it must not outlive the fixture.
    DumpUploader uploader(std::set<std::string> refused = {}) {
        return [this, refused](const fs::path &dump, const std::string &objectName) {
            sent.push_back(dump.filename().string() + " as " + objectName);
            return refused.count(dump.filename().string()) == 0;
        };
    }
    // Every line the pass reports is kept in order, so tests can count exact lines or match
    // prefixes.
    LineSink sink() {
        return [this](const std::string &line) { lines.push_back(line); };
    }
    long count(const std::string &line) const { return std::count(lines.begin(), lines.end(), line); }

    std::vector<std::string> sent;
    std::vector<std::string> lines;
};

// a.dmp and b.dmp have recorded names. c.dmp has none and is sent under the passed prefix with its
// own file name. old.dmp is 31 days old, so it is expired without being offered to the uploader.
TEST_F(QueuePass, SendsOldestFirstUnderRecordedNamesAndDeletesOnlyWhatWasStored) {
    add("a.dmp", hours(3));
    add("b.dmp", hours(2));
    add("c.dmp", hours(1));
    add("old.dmp", hours(31 * 24));
    ASSERT_TRUE(writeObjectName(path("a.dmp"), "crash_Numbra/u-1.dmp"));
    ASSERT_TRUE(writeObjectName(path("b.dmp"), "crash_Numbra/u-2.dmp"));

    const QueueOutcome outcome = uploadPendingDumps(dir.path(), "crash_NumbraTest/", now, uploader({"b.dmp"}), sink());

    EXPECT_EQ(sent, (std::vector<std::string>{"a.dmp as crash_Numbra/u-1.dmp", "b.dmp as crash_Numbra/u-2.dmp",
                                              "c.dmp as crash_NumbraTest/c.dmp"}));
    // Two were stored (a and c), one refused dump is kept (b), and one was expired (old).
    EXPECT_EQ(outcome.uploaded, 2u);
    EXPECT_EQ(outcome.kept, 1u);
    EXPECT_EQ(outcome.expired, 1u);
    // The refused dump keeps its recorded name for the next pass.
    EXPECT_EQ(files(), (std::set<std::string>{"b.dmp", "b.dmp.object"}));
    // One outcome line is reported per upload attempt: two stored and one refused.
    EXPECT_EQ(count(kUploadedLine), 2);
    EXPECT_EQ(count(kUploadFailedLine), 1);
}

// With no uploader, the pending dumps stay on disk while old.dmp is still expired and removed. The
// off line is matched by prefix because it may carry more text after it.
TEST_F(QueuePass, WithoutAnUploaderNothingIsSentAndOneLineSaysSo) {
    add("a.dmp", hours(3));
    add("b.dmp", hours(2));
    add("old.dmp", hours(31 * 24));

    const QueueOutcome outcome = uploadPendingDumps(dir.path(), "crash_Numbra/", now, nullptr, sink());

    EXPECT_EQ(outcome.kept, 2u);
    EXPECT_EQ(outcome.uploaded, 0u);
    EXPECT_EQ(files(), (std::set<std::string>{"a.dmp", "b.dmp"}));
    const auto off = std::count_if(lines.begin(), lines.end(),
                                   [](const std::string &l) { return l.rfind(kUploadsOffLine, 0) == 0; });
    EXPECT_EQ(off, 1);
    EXPECT_EQ(count(kUploadedLine) + count(kUploadFailedLine), 0);

    // An empty queue has nothing to say.
    fs::remove(path("a.dmp"));
    fs::remove(path("b.dmp"));
    lines.clear();
    // A second pass over an emptied folder must emit no lines at all, not even the off line.
    uploadPendingDumps(dir.path(), "crash_Numbra/", now, nullptr, sink());
    EXPECT_TRUE(lines.empty());
}

}  // namespace

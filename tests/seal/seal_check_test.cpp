// A whole clip hashed as xxhsum hashes it, in any size of read, and held
// against each seal's original hash: what matches, what was damaged since,
// what cannot be checked, a read that fails and a stop request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file.h"
#include "seal/built_in.h"
#include "seal/seal_check.h"
#include "seal/whole_file_hash.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/scripted_file_system.h"
#include "tests/support/seal_scenarios.h"

namespace sw::seal {
namespace {

using platform::FileError;
using testing_support::Call;
using testing_support::Fault;
using testing_support::MemoryFileSystem;
using testing_support::ScriptedFileSystem;

// The clips live in a memory file system, and the tests open them through a scripted one laid over
// it, which logs the reads and can make one fail. Tests change a clip's bytes directly in memory_.
class SealCheckTest : public testing::Test {
protected:
    void SetUp() override {
        if (!SealsBuiltIn()) GTEST_SKIP() << "this build has no hashes";
        const std::string pattern = testing_support::PatternBytes(testing_support::kPatternSize);
        memory_.AddFile("/clip.avi", pattern);
        memory_.AddFile("/riff.avi", std::string_view("RIFF"));
        memory_.AddFile("/empty.avi", std::string_view(""));
    }

    platform::OpenedFile Open(const std::string& name) { return files_.Open(name, platform::OpenMode::ReadOnly); }

    // The folder tells seals apart: a check that finds a difference reports the folder of the seal
    // concerned, so a differing seal gets one of its own.
    static Seal SealWith(std::vector<SealHash> hashes, std::string folder = "/card") {
        Seal seal;
        seal.folder = std::move(folder);
        seal.newestGeneration = 1;
        seal.hashes = std::move(hashes);
        return seal;
    }
    // The size defaults to that of /clip.avi because a recorded size that differs settles the
    // check before any hash is computed.
    static SealHash Recorded(HashFormat format, std::string value, HashAction action = HashAction::Original,
                             std::uint64_t size = testing_support::kPatternSize) {
        return {format, action, std::move(value), 1, size, "CLIPS/clip.avi"};
    }

    // Must stay ahead of files_, which is constructed over it; members are initialised in the
    // order of their declaration.
    MemoryFileSystem memory_;
    ScriptedFileSystem files_{memory_};
};

TEST_F(SealCheckTest, HashesAWholeFileAsXxhsumDoesInAnySizeOfRead) {
    struct Case {
        const char* name;
        const char* xxh64;
        const char* xxh3;
    };
    const Case cases[] = {
        {"/clip.avi", testing_support::kPatternXxh64, testing_support::kPatternXxh3},
        {"/riff.avi", testing_support::kRiffXxh64, testing_support::kRiffXxh3},
        {"/empty.avi", "ef46db3751d8e999", "2d06800538d394c2"},
    };
    // Both formats are asked for in one call, and the values are expected back in this order.
    const HashFormat both[] = {HashFormat::Xxh64, HashFormat::Xxh3};
    // One read, reads that end exactly at the end, reads that do not.
    for (const std::size_t readSize : {kHashReadSize, std::size_t{1} << 20, std::size_t{65537}, std::size_t{4}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in reads of " + std::to_string(readSize));
            platform::OpenedFile clip = Open(c.name);
            ASSERT_TRUE(clip.file);
            const FileHashes hashes = HashWholeFile(*clip.file, both, {}, readSize);
            ASSERT_EQ(hashes.outcome, HashRun::Done);
            EXPECT_EQ(hashes.values, (std::vector<std::pair<HashFormat, std::string>>{{HashFormat::Xxh64, c.xxh64},
                                                                                       {HashFormat::Xxh3, c.xxh3}}));
            EXPECT_EQ(hashes.bytes, memory_.Contents(c.name).size());
        }
    }
}

// Runs lists of seals against the same undamaged clip, so each outcome follows from what the seals
// record.
TEST_F(SealCheckTest, HoldsTheClipAgainstEachSealsOriginalHash) {
    using testing_support::kPatternXxh3;
    using testing_support::kPatternXxh64;
    const Seal xxh64 = SealWith({Recorded(HashFormat::Xxh64, kPatternXxh64)});
    // The digest of the same clip in capitals; comparing it as plain text with a lower-case one
    // would report damage.
    const Seal upper = SealWith({Recorded(HashFormat::Xxh64, "E258FDA959EA2B6E")});
    // The first hash counts: a later "failed" one is a damaged copy's.
    const Seal failedLater = SealWith({Recorded(HashFormat::Xxh3, kPatternXxh3, HashAction::Verified),
                                       Recorded(HashFormat::Xxh3, "0000000000000000", HashAction::Failed)});
    const Seal wrong = SealWith({Recorded(HashFormat::Xxh64, "0000000000000001")}, "/drive");
    // Recorded in a format the check does not hold the clip against, so such a seal counts as
    // unchecked and not as a difference.
    const Seal md5 = SealWith({Recorded(HashFormat::Md5, "0123456789abcdef0123456789abcdef")});
    Seal unreadable = SealWith({});
    // Having a problem set is enough to make the history count as unreadable; its content does not
    // matter here.
    unreadable.unreadable = HistoryProblem{};
    struct Case {
        const char* what;
        std::vector<Seal> seals;
        SealCheck outcome;
        // Counts the seals that held. With one that holds and one that differs it is 1, not 2.
        unsigned checked;
        unsigned unchecked;
        const char* folder;
    };
    const Case cases[] = {
        {"one seal that holds", {xxh64}, SealCheck::Matches, 1, 0, ""},
        {"hex in capitals", {upper}, SealCheck::Matches, 1, 0, ""},
        {"two seals in two formats, one read", {xxh64, failedLater}, SealCheck::Matches, 2, 0, ""},
        {"one that holds and one that does not", {xxh64, wrong}, SealCheck::Differs, 1, 0, "/drive"},
        {"only md5", {md5}, SealCheck::NotChecked, 0, 1, ""},
        {"an unreadable history and one that holds", {unreadable, xxh64}, SealCheck::Matches, 1, 1, ""},
        {"an unreadable history alone", {unreadable}, SealCheck::NotChecked, 0, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so the bytes counted below belong to this check alone.
        files_.log.Clear();
        platform::OpenedFile clip = Open("/clip.avi");
        ClipSeals seals;
        seals.seals = c.seals;
        const SealCheckResult result = CheckSeals(*clip.file, seals, {}, 1 << 20);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.checked, c.checked);
        // After a difference the number of unchecked seals is left open.
        if (c.outcome != SealCheck::Differs) {
            EXPECT_EQ(result.unchecked, c.unchecked);
        }
        EXPECT_EQ(result.folder, c.folder);
        const bool read = c.outcome == SealCheck::Matches || c.outcome == SealCheck::Differs;
        // Two seals in two formats still cost one pass over the file, so the bytes moved equal the
        // clip's size and not twice that. When no seal can be checked, nothing is read.
        EXPECT_EQ(files_.log.Moved(Call::Read), read ? testing_support::kPatternSize : 0u);
        if (c.outcome == SealCheck::Differs) {
            EXPECT_EQ(result.recorded, "0000000000000001");
            EXPECT_EQ(result.found, kPatternXxh64);
        }
    }
}

TEST_F(SealCheckTest, ADamagedCopyDiffersAndASizeThatDiffersNeedsNoRead) {
    // Flips a single bit and leaves the size alone, so only hashing the content can tell.
    memory_.Contents("/clip.avi")[2'000'000] ^= 0x01;
    ClipSeals seals;
    seals.seals = {SealWith({Recorded(HashFormat::Xxh3, testing_support::kPatternXxh3)})};
    platform::OpenedFile clip = Open("/clip.avi");
    SealCheckResult result = CheckSeals(*clip.file, seals);
    EXPECT_EQ(result.outcome, SealCheck::Differs);
    EXPECT_EQ(result.format, HashFormat::Xxh3);
    EXPECT_EQ(result.recorded, testing_support::kPatternXxh3);
    EXPECT_FALSE(result.found.empty());
    EXPECT_NE(result.found, testing_support::kPatternXxh3);

    files_.log.Clear();
    // Grows the file while it is still open, so the second check has to see its present size. The
    // flipped bit is still there, but the size decides first: no hash is computed, `found` stays
    // empty and no read is logged.
    memory_.Contents("/clip.avi").push_back('x');
    result = CheckSeals(*clip.file, seals);
    EXPECT_EQ(result.outcome, SealCheck::Differs);
    EXPECT_TRUE(result.found.empty());
    EXPECT_EQ(result.recordedSize, testing_support::kPatternSize);
    EXPECT_EQ(result.size, testing_support::kPatternSize + 1);
    EXPECT_EQ(files_.log.Count(Call::Read), 0u);
}

TEST_F(SealCheckTest, AFailedReadAndAStopRequestEndTheCheckBetweenReads) {
    ClipSeals seals;
    seals.seals = {SealWith({Recorded(HashFormat::Xxh64, testing_support::kPatternXxh64)})};
    // The first read delivers its full 1048576 bytes; the second moves 100 more and then fails.
    // bytesRead counts these too, which makes 1048676.
    files_.script.Fail(Fault(Call::Read).Nth(2).With(FileError::Io).Moving(100));
    platform::OpenedFile clip = Open("/clip.avi");
    SealCheckResult result = CheckSeals(*clip.file, seals, {}, 1 << 20);
    EXPECT_EQ(result.outcome, SealCheck::ReadFailed);
    EXPECT_EQ(result.error, FileError::Io);
    EXPECT_EQ(result.bytesRead, (1u << 20) + 100u);

    // Without this the scripted fault could still strike during the stop request's run.
    files_.script.Clear();
    files_.log.Clear();
    int asked = 0;
    // Asks to stop on the third question, by which time two reads have been made. The check ends
    // there without starting a third.
    result = CheckSeals(*clip.file, seals, [&] { return ++asked == 3; }, 1 << 20);
    EXPECT_EQ(result.outcome, SealCheck::Stopped);
    EXPECT_EQ(files_.log.Count(Call::Read), 2u);
}

// Uses plain TEST because the fixture above skips exactly the builds this one is for.
TEST(SealCheckNotBuiltIn, ReadsNothing) {
    if (SealsBuiltIn()) GTEST_SKIP() << "this build has the seal check";
    MemoryFileSystem memory;
    memory.AddFile("/clip.avi", std::string_view("RIFF"));
    ScriptedFileSystem files(memory);
    platform::OpenedFile clip = files.Open("/clip.avi", platform::OpenMode::ReadOnly);
    ClipSeals seals;
    seals.seals.resize(1);
    // Records the true hash and size of the four bytes, so a build with the seal check would find
    // a match; the outcome here comes from the build and not from the seal.
    seals.seals[0].hashes = {{HashFormat::Xxh64, HashAction::Original, testing_support::kRiffXxh64, 1, 4, "clip.avi"}};
    EXPECT_EQ(CheckSeals(*clip.file, seals).outcome, SealCheck::NotBuiltIn);
    EXPECT_EQ(files.log.Count(Call::Read), 0u);
}

}  // namespace
}  // namespace sw::seal

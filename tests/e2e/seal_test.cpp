// Clips that ASC MHL histories seal, through the built program: a card's
// history above the start directory (two generations, a renamed file, a
// clip with md5 alone) and the day's history that references it (nested),
// laid out by the project's history writer; what each kind of run says of
// them, refuses, writes and puts back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "seal/built_in.h"
#include "seal/whole_file_hash.h"
#include "tests/support/mhl_history.h"
#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

namespace mhl = testing_support::mhl;
using nlohmann::json;

// Builds the default clip layout with only the take number set in its record. Two calls with the
// same take give equal bytes, so a test can compare an edited file with a clip built afresh.
avi::Bytes ClipWithTake(std::uint16_t take) {
    avi::ClipLayout layout;
    layout.fillRecord = [take](CodecExtHeader& r) { r.set_take_number(take); };
    return avi::BuildClip(layout).bytes;
}

// The hash an offload tool records, from xxHash itself.
std::string Xxh64(const fs::path& path) {
    platform::OsFileSystem files;
    const platform::OpenedFile opened = files.Open(path.string(), platform::OpenMode::ReadOnly);
    // A single format is asked for, so the result below has its hash at index 0, and at() throws
    // if no hash came back.
    const seal::HashFormat formats[] = {seal::HashFormat::Xxh64};
    const seal::FileHashes hashed = seal::HashWholeFile(*opened.file, formats, nullptr);
    opened.file->Close();
    return hashed.values.at(0).second;
}

// One file entry of a generation. An empty previous path means the file was not renamed; the
// renamed clip passes the path it had in the earlier generation.
mhl::File Listed(std::string path, std::uint64_t size, std::vector<mhl::Hash> hashes, std::string previous = {}) {
    mhl::File file;
    file.path = std::move(path);
    file.size = size;
    file.hashes = std::move(hashes);
    file.previousPath = std::move(previous);
    return file;
}

// One hash of a file entry. The action defaults to the first recording of a hash; the second
// generation passes "verified" for hashes it saw again.
mhl::Hash Recorded(std::string format, std::string value, std::string action = "original") {
    mhl::Hash hash;
    hash.format = std::move(format);
    hash.value = std::move(value);
    hash.action = std::move(action);
    return hash;
}

// The lines of `out` that contain `part`, in order.
std::vector<std::string> LinesWith(const std::string& out, const std::string& part) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    // getline drops the newline, so callers compare whole lines without it, and a final newline
    // adds no empty line.
    for (std::string line; std::getline(in, line);) {
        if (line.find(part) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// Four clips with the same bytes, each in a different state: a is listed in both generations with
// two hashes, b in none, c under an old name first, and d with md5 alone. SetUp writes clips and
// histories, and the tests address a clip by letter through Name() or by index through
// Untouched().
class SealedClips : public E2eTest {
protected:
    // The order matters: the clips must be on disk before one can be hashed, and the card needs
    // both its generations before the day's history can name their manifests. A skip here also
    // keeps the test body from running.
    void SetUp() override {
        E2eTest::SetUp();
        // The test's own hashes come from the seal library's xxHash.
        if (!seal::SealsBuiltIn()) GTEST_SKIP() << "built without the seal check";
        for (const char* name : {"a", "b", "c", "d"}) {
            clips_.push_back("Day1/A001/CLIPS/" + std::string(name) + ".avi");
            // Take 2, so that the TAKE=3 in the tests below is a real change to every clip.
            bytes_.push_back(ClipWithTake(2));
            Put(clips_.back(), bytes_.back());
        }
        const std::string hash = Xxh64(dir_ / clips_[0]);  // the four are alike
        const std::uint64_t size = bytes_[0].size();
        mhl::Generation first;
        // The md5 values are one letter repeated to 32 hex digits, not computed from the clip.
        // Tests can expect them back in the output, but not a match with the file.
        first.files = {Listed("CLIPS/a.avi", size, {Recorded("xxh64", hash), Recorded("md5", std::string(32, 'a'))}),
                       Listed("CLIPS/old_c.avi", size, {Recorded("xxh64", hash)}),
                       Listed("CLIPS/d.avi", size, {Recorded("md5", std::string(32, 'd'))})};
        // Lists neither d nor a's md5, so what a run says of those has to come from the first
        // generation.
        mhl::Generation second;
        second.time = "101500";
        second.files = {Listed("CLIPS/a.avi", size, {Recorded("xxh64", hash, "verified")}),
                        Listed("CLIPS/c.avi", size, {Recorded("xxh64", hash, "verified")}, "CLIPS/old_c.avi")};
        mhl::History card("A001");
        card.Add(first).Add(second);
        mhl::Generation day;
        // The day lists no files of its own: it seals the clips only through the card's two
        // manifests, named relative to Day1.
        day.references = {"A001/ascmhl/" + card.ManifestName(0), "A001/ascmhl/" + card.ManifestName(1)};
        mhl::History days("Day1");
        days.Add(day);
        PutHistory("Day1/A001", card);
        PutHistory("Day1", days);
        card_ = ExpectedFullName(dir_ / "Day1", "A001");
        day_ = ExpectedFullName(dir_, "Day1");
    }

    void PutHistory(const std::string& folder, const mhl::History& history) const {
        for (const mhl::TextFile& file : history.Files()) Put(folder + "/" + file.path, {file.text.begin(), file.text.end()});
    }
    std::string Name(char clip) const { return ExpectedFullName(dir_ / "Day1/A001/CLIPS", std::string(1, clip) + ".avi"); }
    // Compares the whole file with the bytes SetUp wrote; indexes 0 to 3 stand for a to d.
    bool Untouched(std::size_t i) const { return ReadFile(dir_ / clips_[i]) == bytes_[i]; }

    // Paths relative to dir_, in step with bytes_: the same index means the same clip in both.
    std::vector<std::string> clips_;
    std::vector<avi::Bytes> bytes_;
    std::string card_;  // the folders the histories manage, as the tool names them
    std::string day_;
};

TEST_F(SealedClips, TheReportAndTheJsonShowEachHistoryThatSealsAClip) {
    const ToolRun report = Run({"Day1/A001/CLIPS/*.avi", "--report"});
    EXPECT_EQ(report.exitValue, 0);
    // Two lines for each sealed clip, the card's own history and then the day's; b has none. The
    // generation is the history's latest, not the last one to list the clip: d appears only in the
    // card's first, yet its line says 2.
    const std::vector<std::string> expected = {
        " Sealed : by the ASC MHL history in " + card_ + ", generation 2, hashes xxh64, md5",
        " Sealed : by the ASC MHL history in " + day_ + " through " + card_ + ", generation 1, hashes xxh64, md5",
        // The renamed clip keeps its hash from before the rename.
        " Sealed : by the ASC MHL history in " + card_ + ", generation 2, hashes xxh64",
        " Sealed : by the ASC MHL history in " + day_ + " through " + card_ + ", generation 1, hashes xxh64",
        " Sealed : by the ASC MHL history in " + card_ + ", generation 2, hashes md5",
        " Sealed : by the ASC MHL history in " + day_ + " through " + card_ + ", generation 1, hashes md5",
    };
    std::vector<std::string> found;
    // The blocks are sorted, so the order in which the run walks the clips does not matter, while
    // lines within a block keep theirs.
    for (const std::string& block : SortedBlocks(report.out)) {
        for (const std::string& line : LinesWith(block, " Sealed : ")) found.push_back(line);
    }
    EXPECT_EQ(found, expected) << report.out;

    const ToolRun run = Run({"Day1/A001/CLIPS/*.avi", "--report", "--json"});
    std::map<std::string, json> sealed;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // Every output line must parse as JSON by itself, or parse throws and the test fails.
        // Objects without a "file" key are passed over.
        const json object = json::parse(line);
        if (object.contains("file")) sealed[object["file"]] = object.at("sealed");
    }
    const std::string hash = Xxh64(dir_ / clips_[0]);
    // The JSON names one history, the card's that lists the clip directly, so "through" is null.
    // Its hashes are gathered over both generations: xxh64 from either, md5 from the first.
    EXPECT_EQ(sealed.at(Name('a')), (json{{"folder", card_},
                                          {"through", nullptr},
                                          {"generation", 2},
                                          {"hashes", {{"xxh64", hash}, {"md5", std::string(32, 'a')}}},
                                          {"unreadable", nullptr}}));
    // at() throws for a clip that has no object, so this tells an unsealed clip from one left out
    // of the output.
    EXPECT_EQ(sealed.at(Name('b')), nullptr);
    EXPECT_EQ(sealed.at(Name('c'))["hashes"], (json{{"xxh64", hash}}));
}

TEST_F(SealedClips, StrictLeavesThemAloneSealedEditBreaksTheSealAndTheUndoMendsIt) {
    // With no --sealed option, --strict refuses the sealed clips. Only b is free to edit, which
    // gives 1 written and 3 skipped of 4, and exit value 1.
    const ToolRun strict = Run({"Day1/A001/CLIPS/*.avi", "TAKE=3", "--strict", "--summary"});
    EXPECT_EQ(strict.exitValue, 1);
    for (char clip : {'a', 'c', 'd'}) {
        EXPECT_NE(strict.out.find("Could not write " + Name(clip) + " (it is sealed by the ASC MHL history in " +
                                  card_ + "; --sealed=edit edits it and breaks the seal.)\n" + Name(clip) +
                                  " was left unchanged\n"),
                  std::string::npos)
            << strict.out;
    }
    EXPECT_NE(strict.out.find("4 clips: 1 written, 0 unchanged, 3 skipped, 0 failed\n"), std::string::npos);
    std::map<std::string, json> outcomes;
    std::istringstream lines(Run({"Day1/A001/CLIPS/*.avi", "TAKE=3", "--strict", "--json"}).out);
    for (std::string line; std::getline(lines, line);) {
        const json object = json::parse(line);
        if (object.contains("file")) outcomes[object["file"]] = object;
    }
    for (char clip : {'a', 'c', 'd'}) {
        EXPECT_EQ(outcomes.at(Name(clip))["outcome"], "refused");
        EXPECT_EQ(outcomes.at(Name(clip))["reason"], "sealed");
    }
    EXPECT_TRUE(Untouched(0) && Untouched(2) && Untouched(3));
    EXPECT_FALSE(Untouched(1));
    // b still has take 3 from the strict run. Left so, the edit below would start from that, and
    // the undo could not bring back bytes_[1].
    WriteFile(dir_ / clips_[1], bytes_[1]);

    const ToolRun dry = Run({"Day1/A001/CLIPS/a.avi", "TAKE=3", "--dry-run", "--sealed=edit"});
    EXPECT_NE(dry.out.find("would write " + Name('a') + " (structure sound)\n" + Name('a') +
                           " is sealed by the ASC MHL history in " + card_ +
                           ": editing it makes that history's verification fail\n"),
              std::string::npos)
        << dry.out;
    EXPECT_TRUE(Untouched(0));

    const ToolRun edit = Run({"Day1/A001/CLIPS/*.avi", "TAKE=3", "--strict", "--sealed=edit", "--summary",
                              "--undo-log=edits.log"});
    EXPECT_EQ(edit.exitValue, 0) << edit.out;
    // Each sealed clip is told of once, for the card's history only, although the day's seals it
    // too. b is written without such a line, hence 4 written but 3 sealed.
    EXPECT_EQ(LinesWith(edit.out, "the seal is broken"),
              (std::vector<std::string>{
                  Name('a') + " was written, so the ASC MHL history in " + card_ +
                      " no longer verifies it: the seal is broken",
                  Name('c') + " was written, so the ASC MHL history in " + card_ +
                      " no longer verifies it: the seal is broken",
                  Name('d') + " was written, so the ASC MHL history in " + card_ +
                      " no longer verifies it: the seal is broken"}))
        << edit.out;
    EXPECT_NE(edit.out.find("4 clips: 4 written, 0 unchanged, 0 skipped, 0 failed; 3 sealed clips written\n"),
              std::string::npos);

    // Putting the old bytes back makes the history verify again: always allowed.
    const ToolRun undo = Run({"--undo=edits.log", "--strict", "--sealed=refuse"});
    EXPECT_EQ(undo.exitValue, 0) << undo.out;
    for (std::size_t i = 0; i < clips_.size(); ++i) EXPECT_TRUE(Untouched(i)) << clips_[i];
}

TEST_F(SealedClips, VerifySealLeavesADamagedCopyAloneAndSaysWhatItCouldNotCheck) {
    avi::Bytes damaged = bytes_[0];
    // One flipped bit keeps the size the same, so the size in the history cannot give the damage
    // away.
    damaged.back() ^= 0x01;  // past the head: only a whole-file hash sees it
    WriteFile(dir_ / clips_[0], damaged);
    // Taken from c, which still has the bytes that SetUp hashed for the history; a no longer does.
    const std::string hash = Xxh64(dir_ / clips_[2]);

    // --sealed=edit lifts the refusal of sealed clips, so what holds a back here is the failed
    // hash check alone.
    const ToolRun run = Run({"Day1/A001/CLIPS/*.avi", "TAKE=3", "--verify-seal", "--sealed=edit", "--strict"});
    EXPECT_EQ(run.exitValue, 1);
    EXPECT_NE(run.out.find(Name('a') + " does not match its ASC MHL hash: not edited\n  xxh64 recorded by the ASC MHL "
                                       "history in " + card_ + ": " + hash + ", the clip now: " + Xxh64(dir_ / clips_[0]) +
                           "\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(ReadFile(dir_ / clips_[0]), damaged);
    EXPECT_FALSE(Untouched(2));  // the renamed clip matches its hash from before the rename
    // d has only an md5 on record, so it cannot be checked. The run says so and still edits it, as
    // the last expectation shows.
    EXPECT_EQ(LinesWith(run.out, "was not checked"),
              (std::vector<std::string>{Name('d') + " was not checked against the ASC MHL history in " + card_ +
                                        " (it records no xxh64 or xxh3 hash of the clip.)"}));
    EXPECT_FALSE(Untouched(3));
}

TEST_F(SealedClips, AHistoryThatCannotBeReadIsToldOnceAndSealsEveryClipBelowIt) {
    // Three characters of an unfinished tag, in the only manifest of this history, so nothing in
    // it can tell which clips it lists.
    Put("B002/ascmhl/0001_B002_2024-05-02_091400Z.mhl", {'<', 'h', 'a'});
    Put("B002/x.avi", bytes_[0]);
    Put("B002/y.avi", bytes_[0]);
    const ToolRun run = Run({"B002/*.avi", "TAKE=3", "--strict"});
    EXPECT_EQ(run.exitValue, 1);
    // Two clips share the broken history: the warning must come once for the run, but the refusal
    // once for each clip.
    const std::vector<std::string> told = LinesWith(run.out, "cannot be read");
    ASSERT_EQ(told.size(), 1u) << run.out;
    // rfind with position 0 tests only whether the line starts with this text, so what follows it
    // in the warning is not compared.
    EXPECT_EQ(told[0].rfind("Warning: the ASC MHL history in " + ExpectedFullName(dir_, "B002") +
                                " cannot be read (0001_B002_2024-05-02_091400Z.mhl is not well-formed XML",
                            0),
              0u)
        << told[0];
    EXPECT_EQ(LinesWith(run.out, "it is sealed by").size(), 2u);
    EXPECT_EQ(ReadFile(dir_ / "B002/x.avi"), bytes_[0]);
    EXPECT_EQ(ReadFile(dir_ / "B002/y.avi"), bytes_[0]);
}

TEST_F(SealedClips, TheOldCommandLineEditsThemAsItAlwaysDid) {
    const ToolRun run = Run({"Day1/A001/CLIPS/a.avi", "TAKE=3"});
    EXPECT_EQ(run.exitValue, 0);
    // The whole output is compared: without a long option the edit goes through and no line
    // mentions the seal.
    EXPECT_EQ(run.out, Opened(dir_ / "Day1/A001/CLIPS", "a.avi") + "Added metadata\n");
    // Equality with a freshly built clip shows that the edit changed the take number and no other
    // byte.
    EXPECT_EQ(ReadFile(dir_ / clips_[0]), ClipWithTake(3));
}

}  // namespace
}  // namespace sw::e2e

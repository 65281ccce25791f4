// The structure check in the built program: a clip whose edit would break
// its chunk tree is left as it was, byte for byte and unwritten, with its
// message; every other edit lands as before.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/run_tool.h"
#include "tests/support/structure_heads.h"

namespace sw::e2e {
namespace {

class StructureCheck : public E2eTest {};

TEST_F(StructureCheck, RefusedClipsAreLeftAsTheyWereOthersAreWritten) {
    const std::string name = "clip.avi";
    const std::string fullName = ExpectedFullName(dir_, name);
    for (const testing_support::StructureHead& head : testing_support::StructureHeads()) {
        SCOPED_TRACE(head.name);
        const fs::path clip = Put(name, head.file);
        // An old write time makes a rewrite visible even if it puts back the same bytes.
        const fs::file_time_type written = Backdate(clip);
        std::vector<std::string> args = {name};
        if (head.restore) args.push_back("-o");
        args.insert(args.end(), head.tags.begin(), head.tags.end());

        const ToolRun run = Run(args);
        EXPECT_EQ(run.exitValue, 0);
        // The lines expected at the start of the output: the opening, what the passes report, and
        // for a broken verdict the refusal. The passes report their changes even when the write is
        // then refused.
        std::string expected = Opened(dir_, name) + head.passOut;
        if (head.verdict == "broken") {
            expected += "Could not write " + fullName + " (the edit would break the file's structure.)\n" + fullName +
                        " was left unchanged\n";
        }
        EXPECT_EQ(run.out.substr(0, expected.size()), expected);
        // Output may follow the expected start, but no further refusal; for a clip that is not
        // broken this means none after its pass messages.
        EXPECT_EQ(run.out.find("Could not", expected.size()), std::string::npos) << run.out;
        if (head.verdict == "broken") {
            EXPECT_EQ(Difference(ReadFile(clip), head.file), "");
            EXPECT_EQ(fs::last_write_time(clip), written);
        } else {
            EXPECT_NE(ReadFile(clip), head.file);
        }
    }
}

// --json and --dry-run tell the check's verdict: in each clip's object,
// and as a real run's refusal or beside the clip a dry run would write.
TEST_F(StructureCheck, JsonAndDryRunTellTheVerdict) {
    std::map<std::string_view, avi::Bytes> byVerdict;
    for (const testing_support::StructureHead& head : testing_support::StructureHeads()) {
        // Both runs below give neither -o nor tags, so only heads that need neither will do.
        // emplace keeps the first head of each verdict and ignores later ones.
        if (!head.restore && head.tags.empty()) byVerdict.emplace(head.verdict, head.file);
    }
    // One each of broken, sound and unchecked, the file names the checks below rely on.
    ASSERT_EQ(byVerdict.size(), 3u);
    for (const auto& [verdict, file] : byVerdict) Put(std::string(verdict) + ".avi", file);
    // A current clip that needs no edit, to show what is reported when there is nothing to check.
    Put("untouched.avi", avi::BuildClip({}).bytes);

    const ToolRun run = Run({"*.avi", "--json"});
    std::map<std::string, nlohmann::json> objects;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json object = nlohmann::json::parse(line);
        // Lines without a "file" are not about a clip and are passed over. Keying by full name
        // makes the checks independent of the order of the clips.
        if (object.contains("file")) objects[object["file"].get<std::string>()] = object;
    }
    // The three verdicts and the untouched clip.
    ASSERT_EQ(objects.size(), 4u) << run.out;
    for (const auto& [verdict, file] : byVerdict) {
        SCOPED_TRACE(verdict);
        const std::string fullName = ExpectedFullName(dir_, std::string(verdict) + ".avi");
        const nlohmann::json& clip = objects[fullName];
        EXPECT_EQ(clip["structure"]["verdict"], verdict);
        EXPECT_FALSE(clip["structure"]["reason"].get<std::string>().empty());
        // An unchecked structure does not hold back the write; only a broken one does.
        EXPECT_EQ(clip["written"], verdict != "broken");
        if (verdict == "broken") {
            // The two lines of the plain output come as one string here, joined by "; ".
            EXPECT_EQ(clip["error"], "Could not write " + fullName + " (the edit would break the file's structure.); " +
                                         fullName + " was left unchanged");
        }
    }
    // No edit, so no verdict.
    EXPECT_EQ(objects[ExpectedFullName(dir_, "untouched.avi")]["structure"], nullptr);

    // The run above wrote the sound and unchecked clips, so they are put back for the dry run to
    // have something to do.
    for (const auto& [verdict, file] : byVerdict) Put(std::string(verdict) + ".avi", file);
    const ToolRun dry = Run({"*.avi", "--dry-run"});
    const std::string broken = ExpectedFullName(dir_, "broken.avi");
    // Each message is searched for on its own, since the other clips' lines stand around it.
    EXPECT_NE(dry.out.find("Could not write " + broken + " (the edit would break the file's structure.)\n" + broken +
                           " was left unchanged\n"),
              std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find("would write " + ExpectedFullName(dir_, "sound.avi") + " (structure sound)\n"),
              std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find("would write " + ExpectedFullName(dir_, "unchecked.avi") +
                           " (structure unchecked: the head does not walk cleanly before the edit)\n"),
              std::string::npos)
        << dry.out;
    // Even the clips it "would write" must keep their bytes.
    for (const auto& [verdict, file] : byVerdict) {
        EXPECT_EQ(Difference(ReadFile(dir_ / (std::string(verdict) + ".avi")), file), "") << verdict;
    }
}

}  // namespace
}  // namespace sw::e2e

// The structure check in the built program: a clip whose edit would break
// its chunk tree is left as it was, byte for byte and unwritten, with its
// message; every other edit lands as before.
#include <gtest/gtest.h>

#include <string>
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
        const fs::file_time_type written = Backdate(clip);
        std::vector<std::string> args = {name};
        if (head.restore) args.push_back("-o");
        args.insert(args.end(), head.tags.begin(), head.tags.end());

        const ToolRun run = Run(args);
        EXPECT_EQ(run.exitValue, 0);
        std::string expected = Opened(dir_, name) + head.passOut;
        if (head.verdict == "broken") {
            expected += "Could not write " + fullName + " (the edit would break the file's structure.)\n" + fullName +
                        " was left unchanged\n";
        }
        EXPECT_EQ(run.out.substr(0, expected.size()), expected);
        EXPECT_EQ(run.out.find("Could not", expected.size()), std::string::npos) << run.out;
        if (head.verdict == "broken") {
            EXPECT_EQ(Difference(ReadFile(clip), head.file), "");
            EXPECT_EQ(fs::last_write_time(clip), written);
        } else {
            EXPECT_NE(ReadFile(clip), head.file);
        }
    }
}

}  // namespace
}  // namespace sw::e2e

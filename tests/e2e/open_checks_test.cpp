// Clips the tool must leave alone, through the built program: a clip its
// owner has made read-only stays as it is even when root runs the tool, and
// the batch goes on with the next clip.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

using avi::BuildClip;
using avi::ClipLayout;

// A version-5 record that the run would upgrade and tag.
ClipLayout Old() { return avi::OldRecordLayout(1000); }

using OpenChecks = E2eTest;

TEST_F(OpenChecks, ClipWithoutWriteBitsIsLeftAloneEvenForRoot) {
    const bool root = ::geteuid() == 0;
    struct Case {
        fs::perms mode;
        const char* refusal;  // the message's end
    };
    const Case cases[] = {
        {fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
         " for writing (check file permissions.)\n"},
        // Root can still read it, which tells it from one nobody can.
        {fs::perms::none,
         root ? " for writing (check file permissions.)\n" : " for reading (check file permissions.)\n"},
    };
    const avi::Bytes old = BuildClip(Old()).bytes;
    ClipLayout upgraded = Old();
    upgraded.recordSize = 896;
    upgraded.recordVersion = 7;
    upgraded.followingSize -= 96;
    upgraded.fillRecord = [](CodecExtHeader& r) {
        r.set_process_flags(7);
        r.set_take_number(3);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        const fs::path a = Put("a.avi", old);
        const fs::path b = Put("b.avi", old);
        const fs::file_time_type written = Backdate(a);
        fs::permissions(a, c.mode);

        const ToolRun run = Run({"*.avi", "TAKE=3"});
        const std::string expected = "Could not open " + ExpectedFullName(dir_, "a.avi") + c.refusal +
                                     Opened(dir_, "b.avi") + "Added metadata\nUpgraded\n";
        if (UnderWine()) {
            // The Windows search lists names in the file system's order.
            EXPECT_EQ(SortedBlocks(run.out), SortedBlocks(expected));
        } else {
            EXPECT_EQ(run.out, expected);
        }
        EXPECT_EQ(run.exitValue, 0);

        fs::permissions(a, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(Difference(ReadFile(a), old), "");
        EXPECT_EQ(fs::last_write_time(a), written);
        EXPECT_EQ(Difference(ReadFile(b), BuildClip(upgraded).bytes), "");
    }
}

}  // namespace
}  // namespace sw::e2e

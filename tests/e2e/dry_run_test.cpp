// A dry run against a real run over the same mixed tree: the same messages
// in the same order, nothing written, then each field the real run changed
// and how many clips it wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

using avi::BuildClip;
using avi::ClipLayout;

ClipLayout Old() { return avi::OldRecordLayout(1000); }

ClipLayout WithTake(std::uint16_t take) {
    ClipLayout layout;
    layout.fillRecord = [take](CodecExtHeader& r) { r.set_take_number(take); };
    return layout;
}

using DryRun = E2eTest;

TEST_F(DryRun, SaysWhatARealRunSaysWritesNothingThenShowsTheChangedFields) {
    ClipLayout blocked = Old();
    blocked.followingData.assign(64, 0);
    blocked.followingData[50] = 1;  // where the upgrade would grow
    ClipLayout half;
    half.width = 960;
    half.height = 540;
    ClipLayout foreign;
    foreign.handler = "MJPG";

    const std::map<std::string, avi::Bytes> clips = {
        {"tree/a_take2.avi", BuildClip(WithTake(2)).bytes},
        {"tree/b_take3.avi", BuildClip(WithTake(3)).bytes},  // already holds what is asked
        {"tree/c_old.avi", BuildClip(Old()).bytes},
        {"tree/d_blocked.avi", BuildClip(blocked).bytes},
        {"tree/e_foreign.avi", BuildClip(foreign).bytes},
        {"tree/f_readonly.avi", BuildClip(Old()).bytes},
        {"tree/sub/g_half.avi", BuildClip(half).bytes},
        {"tree/notes.txt", BuildClip(Old()).bytes},
    };
    std::map<std::string, fs::file_time_type> times;
    for (const auto& [name, bytes] : clips) times[name] = Backdate(Put(name, bytes));
    fs::permissions(dir_ / "tree/f_readonly.avi", fs::perms::owner_read | fs::perms::group_read);
    // Wine has no such file to show the tool.
    const bool pipe = !UnderWine();
    if (pipe) {
        ASSERT_EQ(::mkfifo((dir_ / "tree/h_pipe.avi").c_str(), 0644), 0);
    }

    const std::vector<std::string> args = {"tree/*.avi", "-r", "TAKE=3", "--strict", "--summary"};
    std::vector<std::string> dryArgs = args;
    dryArgs.insert(dryArgs.begin() + 1, "--dry-run");
    const ToolRun dry = Run(dryArgs);
    for (const auto& [name, bytes] : clips) {
        EXPECT_EQ(Difference(ReadFile(dir_ / name), bytes), "") << name;
        EXPECT_EQ(fs::last_write_time(dir_ / name), times.at(name)) << name;
    }

    const ToolRun real = Run(args);
    std::vector<std::string> written;
    for (const auto& [name, bytes] : clips) {
        if (ReadFile(dir_ / name) != bytes) written.push_back(name);
    }
    ASSERT_EQ(written, (std::vector<std::string>{"tree/a_take2.avi", "tree/c_old.avi", "tree/sub/g_half.avi"}));

    // The real run's output, its summary last; the dry run's has its own
    // block between the two.
    const std::size_t summaryAt = real.out.rfind('\n', real.out.size() - 2) + 1;
    const std::string messages = real.out.substr(0, summaryAt);
    const std::string summary = real.out.substr(summaryAt);
    EXPECT_EQ(summary, pipe ? "8 clips: 3 written, 2 unchanged, 2 skipped, 1 failed\n"
                            : "7 clips: 3 written, 2 unchanged, 1 skipped, 1 failed\n");
    ASSERT_EQ(dry.out.substr(0, messages.size()), messages);
    ASSERT_GE(dry.out.size(), messages.size() + summary.size());
    EXPECT_EQ(dry.out.substr(dry.out.size() - summary.size()), summary);
    EXPECT_EQ(dry.exitValue, real.exitValue);
    EXPECT_EQ(real.exitValue, 2);  // the clip it may not write

    const std::string block =
        dry.out.substr(messages.size(), dry.out.size() - messages.size() - summary.size());
    // One group per clip written, each headed by its name and the verdict
    // of the structure check.
    std::vector<std::string> named;
    for (std::size_t at = block.find("would write "); at != std::string::npos;
         at = block.find("would write ", at + 1)) {
        const std::size_t end = block.find(" (structure sound)\n", at);
        ASSERT_NE(end, std::string::npos) << block;
        named.push_back(block.substr(at + 12, end - at - 12));
    }
    std::vector<std::string> expectedNames;
    for (const std::string& name : written) {
        const fs::path path = dir_ / name;
        expectedNames.push_back(ExpectedFullName(path.parent_path(), path.filename().string()));
    }
    std::sort(named.begin(), named.end());
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(named, expectedNames) << block;

    const std::size_t take2 = block.find(ExpectedFullName(dir_ / "tree", "a_take2.avi") + " (");
    ASSERT_NE(take2, std::string::npos) << block;
    EXPECT_EQ(block.substr(take2).find("  TAKE 2 -> 3\n"), block.substr(take2).find('\n') + 1) << block;
    const std::size_t half2 = block.find(ExpectedFullName(dir_ / "tree" / "sub", "g_half.avi") + " (");
    ASSERT_NE(half2, std::string::npos) << block;
    EXPECT_NE(block.find("  frame width 960 -> 1920\n", half2), std::string::npos) << block;
    EXPECT_NE(block.find("  record version 5 -> 7\n"), std::string::npos) << block;
    EXPECT_EQ(block.substr(block.rfind('\n', block.size() - 2) + 1), "Dry run: 3 clips would be written\n");
}

}  // namespace
}  // namespace sw::e2e

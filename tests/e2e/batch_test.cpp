// Runs over more than one clip or more than the head of one: a recursive
// wildcard over a small tree, and a file larger than the part that is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

using avi::BuildClip;
using avi::ClipLayout;

// A version-5 record of 800 bytes with room behind it.
ClipLayout Old(std::uint32_t followingSize = 1000) { return avi::OldRecordLayout(followingSize); }
// What the upgrade makes of it; an empty record's flags come out as 1 | 2 | 4.
ClipLayout Upgraded(ClipLayout layout, std::uint16_t take = 0) {
    layout.recordSize = 896;
    layout.recordVersion = 7;
    layout.followingSize -= 96;
    layout.fillRecord = [take](CodecExtHeader& r) {
        r.set_process_flags(7);
        r.set_take_number(take);
    };
    return layout;
}
ClipLayout HalfSize() {
    ClipLayout layout;
    layout.width = 960;
    layout.height = 540;
    return layout;
}

using Batch = E2eTest;

TEST_F(Batch, RecursiveWildcardVisitsTheTreeAndWritesOnlyChangedClips) {
    ClipLayout blocked = Old();
    blocked.followingData.assign(64, 0);
    blocked.followingData[50] = 1;  // in the bytes the upgrade would take

    const fs::path clips = dir_ / "clips";
    const avi::Bytes old = BuildClip(Old()).bytes;
    const avi::Bytes current = BuildClip({}).bytes;
    const avi::Bytes half = BuildClip(HalfSize()).bytes;
    const fs::path a = Put("clips/a.avi", old);
    const fs::path b = Put("clips/b.avi", current);
    const fs::path bad = Put("clips/bad.avi", BuildClip(blocked).bytes);
    const fs::path notes = Put("clips/notes.txt", old);
    const fs::path c = Put("clips/sub/c.avi", half);
    const fs::path d = Put("clips/sub/deep/d.avi", current);
    const fs::path hidden = Put("clips/.hidden/e.avi", old);
    const std::vector<fs::path> untouched = {b, bad, notes, d, hidden};
    std::vector<avi::Bytes> before;
    std::vector<fs::file_time_type> written;
    for (const fs::path& p : untouched) {
        before.push_back(ReadFile(p));
        written.push_back(Backdate(p));
    }

    // The pattern's case differs from the names', and the message of the
    // clip that cannot be upgraded names the pattern as typed.
    const ToolRun run = Run({"clips/*.AVI", "-r"});
    const std::string expected =
        Opened(clips, "a.avi") + "Upgraded\n" + Opened(clips, "b.avi") + Opened(clips, "bad.avi") +
        "This file (clips/*.AVI) can't be upgraded, please send a sample to Vantric support\n" +
        Opened(clips / "sub", "c.avi") + "Bayer image size updated\n" + Opened(clips / "sub" / "deep", "d.avi");
    if (UnderWine()) {
        // The Windows search lists names in the file system's order.
        EXPECT_EQ(SortedBlocks(run.out), SortedBlocks(expected));
    } else {
        EXPECT_EQ(run.out, expected);
    }
    EXPECT_EQ(run.exitValue, 0);

    EXPECT_EQ(Difference(ReadFile(a), BuildClip(Upgraded(Old())).bytes), "");
    EXPECT_EQ(Difference(ReadFile(c), BuildClip({}).bytes), "");
    for (std::size_t i = 0; i < untouched.size(); ++i) {
        EXPECT_EQ(Difference(ReadFile(untouched[i]), before[i]), "") << untouched[i];
        EXPECT_EQ(fs::last_write_time(untouched[i]), written[i]) << untouched[i];
    }
}

TEST_F(Batch, FileLargerThanTheHeadChangesOnlyInTheHead) {
    // A JUNK chunk of nearly 3 MiB behind the record pushes the first frame
    // past the first MiB, so its half size is never seen. Its data are
    // random but for the start, which the upgrade needs empty.
    ClipLayout layout = Old(3 * FILE_BUFFER_SIZE - 2048);
    layout.width = 960;
    layout.height = 540;
    layout.followingData.resize(layout.followingSize);
    std::mt19937 random(20240517);
    std::generate(layout.followingData.begin() + 512, layout.followingData.end(),
                  [&random] { return static_cast<std::uint8_t>(random()); });
    const avi::Clip big = BuildClip(layout);
    ASSERT_GT(big.firstFrame, FILE_BUFFER_SIZE);
    const fs::path file = Put("big.avi", big.bytes);

    // The JUNK's data keep their place; the upgrade takes its first 96
    // bytes, all of them zero.
    ClipLayout upgraded = Upgraded(layout, 3);
    upgraded.followingData.erase(upgraded.followingData.begin(), upgraded.followingData.begin() + 96);
    const avi::Bytes expected = BuildClip(upgraded).bytes;
    ASSERT_EQ(expected.size(), big.bytes.size());

    const ToolRun run = Run({"big.avi", "TAKE=3"});
    EXPECT_EQ(run.out, Opened(dir_, "big.avi") + "Added metadata\nUpgraded\n");
    EXPECT_EQ(run.exitValue, 0);
    const avi::Bytes after = ReadFile(file);
    EXPECT_EQ(Difference(after, expected), "");
    ASSERT_EQ(after.size(), big.bytes.size());
    EXPECT_TRUE(std::equal(after.begin() + FILE_BUFFER_SIZE, after.end(), big.bytes.begin() + FILE_BUFFER_SIZE))
        << "a byte past the first MiB changed";
}

// Clips worked on side by side print what one at a time prints, clip by
// clip in the walk's order, with the walk's own messages in their places,
// and leave the same bytes, in every output and kind of run.
TEST_F(Batch, SeveralClipsAtOncePrintAndWriteWhatOneAtATimeDoes) {
    ClipLayout blocked = Old();
    blocked.followingData.assign(64, 0);
    blocked.followingData[50] = 1;
    const std::vector<std::pair<std::string, avi::Bytes>> tree = {
        {"a.avi", BuildClip(Old()).bytes},
        {"b.avi", BuildClip({}).bytes},
        {"bad.avi", BuildClip(blocked).bytes},
        {"empty.avi", {}},
        {"text.avi", avi::Bytes(5000, 'x')},
        {"dir.avi/inside.avi", BuildClip(HalfSize()).bytes},
        {"sub/c.avi", BuildClip(HalfSize()).bytes},
        {"sub/deep/d.avi", BuildClip(Old()).bytes},
        {"sub/deep/e.avi", BuildClip({}).bytes},
        {"sub/f.avi", BuildClip(Old()).bytes},
        // Past the walk's depth: its message comes between the clips.
        {"1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/g.avi", BuildClip(Old()).bytes},
        {"z.avi", BuildClip(Old()).bytes},
    };
    const fs::path clips = dir_ / "clips";
    const auto fresh = [&] {
        fs::remove_all(clips);
        fs::remove(dir_ / "undo.log");
        for (const auto& [name, bytes] : tree) Put("clips/" + name, bytes);
        const std::string list = "sub/c.avi\nz.avi\nmissing.avi\ndir.avi\na.avi\nsub/deep/e.avi\nbad.avi\n";
        testing_support::WriteFile(dir_ / "list.txt", avi::Bytes(list.begin(), list.end()));
        testing_support::WriteFile(dir_ / "tags.csv", avi::Bytes{'f', 'i', 'l', 'e', ',', 'T', 'A', 'K', 'E', '\n', 'a', '.', 'a', 'v', 'i',
                                                ',', '9', '\n'});
    };
    const std::vector<std::vector<std::string>> lines = {
        {"*.avi", "-r", "TAKE=2", "REEL=A001", "--summary"},
        {"*.avi", "-r", "--json", "TAKE=2"},
        {"*.avi", "-r", "--report", "--csv"},
        {"*.avi", "-r", "--report"},
        {"*.avi", "-r", "--dry-run", "TAKE=3", "--summary"},
        {"*.avi", "-r", "--strict", "--undo-log=../undo.log", "TAKE=4"},
        {"*.avi", "-r", "--tags-from=../tags.csv", "--json"},
        {"sub/*.avi", "-r", "LOGC=in sub"},
        // A list's clips in its own order, a missing name and a folder among them.
        {"--files-from=../list.txt", "--summary", "--json", "TAKE=6"},
    };
    for (const std::vector<std::string>& line : lines) {
        SCOPED_TRACE(line[0] + " " + line.back());
        std::vector<ToolRun> runs;
        std::vector<std::vector<avi::Bytes>> files;
        for (const char* jobs : {"--jobs=1", "--jobs=5"}) {
            fresh();
            std::vector<std::string> args = line;
            args.push_back(jobs);
            runs.push_back(RunTool(clips, args));
            std::vector<avi::Bytes>& after = files.emplace_back();
            for (const auto& entry : tree) after.push_back(ReadFile(clips / entry.first));
        }
        EXPECT_EQ(runs[1].out, runs[0].out);
        EXPECT_EQ(runs[1].err, runs[0].err);
        EXPECT_EQ(runs[1].exitValue, runs[0].exitValue);
        for (std::size_t i = 0; i < tree.size(); ++i) EXPECT_EQ(Difference(files[1][i], files[0][i]), "") << tree[i].first;
        // The log of clips worked on side by side puts every one back.
        if (fs::exists(dir_ / "undo.log")) {
            EXPECT_EQ(Run({"--undo=undo.log"}).exitValue, 0);
            for (const auto& [name, bytes] : tree) EXPECT_EQ(Difference(ReadFile(clips / name), bytes), "") << name;
        }
    }
}

// Full names past the old Windows limit of 260 characters: the walk goes
// down, names and edits the clip at the bottom, and so does a directory
// part of that length typed on the command line.
TEST_F(Batch, TreeWhoseFullNamesPassTwoHundredSixtyCharacters) {
    std::string relative;
    for (char level = '1'; level <= '6'; ++level) relative += std::string("level") + level + "_" + std::string(50, 'x') + "/";
    const fs::path deep = dir_ / relative;
    const fs::path clip = Put(relative + "clip.avi", BuildClip(Old()).bytes);
    ASSERT_GT(ExpectedFullName(deep.parent_path(), "clip.avi").size(), 300u);

    const ToolRun walked = Run({"*.avi", "-r"});
    EXPECT_EQ(walked.out, Opened(deep.parent_path(), "clip.avi") + "Upgraded\n");
    EXPECT_EQ(Difference(ReadFile(clip), BuildClip(Upgraded(Old())).bytes), "");

    const ToolRun typed = Run({relative + "clip.avi", "TAKE=3"});
    EXPECT_EQ(typed.out, Opened(deep.parent_path(), "clip.avi") + "Added metadata\n");
    EXPECT_EQ(Difference(ReadFile(clip), BuildClip(Upgraded(Old(), 3)).bytes), "");
}

}  // namespace
}  // namespace sw::e2e

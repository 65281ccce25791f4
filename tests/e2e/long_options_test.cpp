// Long options through the built program: recognised anywhere on the line,
// and a line the tool cannot run touches nothing.
#include <gtest/gtest.h>

#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

using LongOptionsRun = E2eTest;

// Each test puts clips into the fixture's folder, runs the tool on a full argument list, then
// checks its output and exit value, and the clip's bytes where nothing may change. Those byte
// checks use the clip built here: its older record is one that a normal run would upgrade, so a
// run that went ahead by mistake would show in the file. The tests of --recursive and of several
// names build current records instead, so their expected output has no "Upgraded" line.
avi::ClipLayout OldClip() { return avi::OldRecordLayout(); }

TEST_F(LongOptionsRun, ALineItCannotRunEndsWithTwoAndTouchesNothing) {
    const fs::path clip = Put("clip.avi", avi::BuildClip(OldClip()).bytes);
    // Logged, so that an --undo let through would put the clip back.
    ASSERT_EQ(Run({"clip.avi", "TAKE=3", "--undo-log=edits.log"}).exitValue, 0);
    // Read back after the tagging run, not taken from BuildClip, because that run has already
    // changed the clip.
    const avi::Bytes old = ReadFile(clip);
    const fs::file_time_type written = Backdate(clip);
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // --dryrun comes once behind the clip and once in front of it, with a tag argument last, so
    // its place on the line must not matter.
    const Case cases[] = {
        {{"clip.avi", "--dryrun"}, "unknown option --dryrun\n"},
        {{"--dryrun", "clip.avi", "TAKE=3"}, "unknown option --dryrun\n"},
        {{"clip.avi", "TAKE=3", "--help=yes"}, "option --help takes no value\n"},
        {{"--undo=edits.log", "--report"},
         "option --undo writes clips back and --report changes nothing: give one of them\n"},
        {{"--tags-from=edits.csv", "--undo=edits.log"},
         "option --undo puts back what its log holds and --tags-from sets fields: give one of them\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ToolRun run = Run(c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.exitValue, 2);
    }
    // Checked once after the loop: all the cases name or could reach this one clip, so a write by
    // an earlier case still shows here.
    EXPECT_EQ(Difference(ReadFile(clip), old), "");
    EXPECT_EQ(fs::last_write_time(clip), written);
}

// Its own text, not the usage text: every option, every tag (BFMT too),
// the exit values; on Windows no man page is named.
TEST_F(LongOptionsRun, HelpNamesEveryOptionAndTagAndTheExitValues) {
    const fs::path clip = Put("clip.avi", avi::BuildClip(OldClip()).bytes);
    const avi::Bytes bytes = ReadFile(clip);
    const ToolRun run = Run({"clip.avi", "--help"});
    EXPECT_EQ(run.exitValue, 0);
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(run.out.rfind("Slatewright 1.08: ", 0), 0u) << run.out;
    EXPECT_EQ(run.out.find("  4CC codes:"), std::string::npos);
    for (const char* entry : {"-n", "-o", "-r", "-l", "--recursive", "--keep-size", "--csv-charset=NAME",
                              "TIMC=01:00:00:00", "BFMT=0", "0", "1", "2", "128+N"}) {
        // The line break, indent and closing space pin a whole entry: "1" is not found in "128+N"
        // or in the version number.
        EXPECT_NE(run.out.find("\n    " + std::string(entry) + " "), std::string::npos) << entry;
    }
    EXPECT_NE(run.out.find("-n                                the frame size fix may double an announced half size "
                           "(the default)\n"),
              std::string::npos);
    // Compares two truth values, so the man page must be named outside Wine and must be absent
    // under it.
    EXPECT_EQ(run.out.find("man slatewright") != std::string::npos, !UnderWine());
    EXPECT_EQ(run.out.find("opened:"), std::string::npos);
    EXPECT_EQ(Difference(ReadFile(clip), bytes), "");
}

TEST_F(LongOptionsRun, VersionPrintsTheUsageTextsVersion) {
    // No clip is put in place: the version is printed and the run ends with 0 before the clip or
    // tag matters.
    const ToolRun run = Run({"--version", "clip.avi", "TAKE=1"});
    EXPECT_EQ(run.exitValue, 0);
    EXPECT_EQ(run.out, "Slatewright version 1.08\n");
}

TEST_F(LongOptionsRun, RecursiveActsAsR) {
    const avi::Bytes current = avi::BuildClip({}).bytes;
    Put("top.avi", current);
    // The pattern names no folder, so this clip is reached only by descending into sub.
    Put("sub/low.avi", current);
    const ToolRun run = Run({"--recursive", "*.avi", "TAKE=2"});
    EXPECT_EQ(run.exitValue, 0);
    // Sorted on both sides, so the order in which folders are visited does not matter.
    EXPECT_EQ(SortedBlocks(run.out), SortedBlocks(Opened(dir_, "top.avi") + "Added metadata\n" +
                                                  Opened(dir_ / "sub", "low.avi") + "Added metadata\n"));
}

TEST_F(LongOptionsRun, FileNamesAfterTheFirstAreTakenForAnExpandedPattern) {
    const avi::Bytes current = avi::BuildClip({}).bytes;
    Put("a.avi", current);
    Put("b.avi", current);
    // What a shell passes on when it expands *.avi itself. b.avi exists, unlike nosuch.avi below,
    // and so draws the warning.
    const ToolRun run = Run({"a.avi", "b.avi", "TAKE=2"});
    EXPECT_EQ(run.exitValue, 0);
    EXPECT_EQ(run.out.rfind("Warning: b.avi names a file", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(Opened(dir_, "a.avi") + "Added metadata\n"), std::string::npos) << run.out;
    // A tag argument that merely looks like a name warns of nothing.
    EXPECT_EQ(Run({"a.avi", "nosuch.avi"}).out.find("Warning"), std::string::npos);
}

}  // namespace
}  // namespace sw::e2e

// --files-from through the built program: exactly the files a list names,
// in its order, each once, each as a run of that one clip handles it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

using avi::BuildClip;
using nlohmann::json;

avi::ClipLayout Old() { return avi::OldRecordLayout(); }

// An old record whose upgrade would take bytes that are in use.
avi::ClipLayout Blocked() {
    avi::ClipLayout blocked = Old();
    blocked.followingData.assign(64, 0);
    blocked.followingData[50] = 1;
    return blocked;
}

std::vector<json> ParseLines(const std::string& out) {
    std::vector<json> objects;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) objects.push_back(json::parse(line));
    return objects;
}

std::string Joined(const std::vector<std::string>& names, const std::string& end) {
    std::string text;
    for (const std::string& name : names) text += name + end;
    return text;
}

using FilesFrom = E2eTest;

TEST_F(FilesFrom, TakesExactlyTheListedFilesInOrderHoweverTheListIsGiven) {
    // Not in the order a search would find them; a file named twice, a
    // file that is not there, a directory, a folder that is not there.
    const std::vector<std::string> names = {"sub/a.avi", "b.avi", "./b.avi", "missing.avi", "sub/", "gone/x.avi"};
    struct Case {
        const char* what;
        std::string list;
        bool onStandardInput;
        bool nul;
    };
    const Case cases[] = {
        {"one name a line", Joined(names, "\n"), false, false},
        {"as written on Windows: a byte-order mark, CR LF, empty lines", "\xEF\xBB\xBF\r\n" + Joined(names, "\r\n\r\n"),
         false, false},
        {"standard input, no line end after the last", Joined(names, "\n").substr(0, Joined(names, "\n").size() - 1),
         true, false},
        {"NUL-ended, as find -print0 writes", Joined(names, std::string(1, '\0')), true, true},
    };
    const std::string expected =
        Opened(dir_ / "sub", "a.avi") + "Added metadata\nUpgraded\n" + Opened(dir_, "b.avi") +
        "Added metadata\nUpgraded\n" + ExpectedFullName(dir_, "b.avi") +
        " is named again in the file list and was processed once\n" + "Could not open " +
        ExpectedFullName(dir_, "missing.avi") + " for reading (file missing.)\n" + "Could not open " +
        ExpectedFullName(dir_, "sub") + " (not a regular file.)\n" + "Could not open " +
        ExpectedFullName(dir_, "gone/x.avi") + " for reading (file missing.)\n" +
        "5 clips: 2 written, 0 unchanged, 1 skipped, 2 failed\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const avi::Bytes old = BuildClip(Old()).bytes;
        Put("sub/a.avi", old);
        Put("b.avi", old);
        const fs::path unlisted = Put("unlisted.avi", old);
        std::vector<std::string> args = {"TAKE=3", "--summary", "--strict"};
        if (c.nul) args.push_back("--null");
        ToolRun run;
        if (c.onStandardInput) {
            args.push_back("--files-from=-");
            run = RunWithInput(args, c.list);
        } else {
            WriteFile(dir_ / "names.lst", avi::Bytes(c.list.begin(), c.list.end()));
            args.push_back("--files-from=names.lst");
            run = Run(args);
        }
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.exitValue, 2);  // two named files could not be had
        EXPECT_EQ(Difference(ReadFile(unlisted), old), "");
    }
    // A report, which opens for reading only, says the same of a directory.
    EXPECT_EQ(RunWithInput({"--files-from=-", "--report"}, "sub\n").out,
              "Could not open " + ExpectedFullName(dir_, "sub") + " (not a regular file.)\n");
}

// Whatever a run of the one clip says, the list of it says too: the
// metadata report of an up-to-date clip, and a clip that cannot be
// upgraded named as it was given. A list of two is a run of two.
TEST_F(FilesFrom, AListOfOneIsARunOfThatOneClip) {
    const avi::Bytes current = BuildClip({}).bytes;
    const avi::Bytes blocked = BuildClip(Blocked()).bytes;
    struct Case {
        const char* name;
        const char* says;
    };
    const Case cases[] = {
        {"cur.avi", "Current Metadata"},
        {"day1/blocked.avi", "This file (day1/blocked.avi) can't be upgraded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put("cur.avi", current);
        Put("day1/blocked.avi", blocked);
        const ToolRun one = Run({c.name});
        EXPECT_NE(one.out.find(c.says), std::string::npos) << one.out;
        const ToolRun listed = RunWithInput({"--files-from=-"}, std::string(c.name) + "\n");
        EXPECT_EQ(listed.out, one.out);
        EXPECT_EQ(listed.exitValue, 0);
    }
    Put("cur2.avi", current);
    const ToolRun two = RunWithInput({"--files-from=-"}, "cur.avi\ncur2.avi\n");
    EXPECT_EQ(two.out, Opened(dir_, "cur.avi") + Opened(dir_, "cur2.avi"));
}

// A list is split into shards, each run with its own undo log, its JSON
// and its tags file named relative to the directory it runs in.
TEST_F(FilesFrom, JsonTagsFileAndUndoLogWorkAsForAPattern) {
    const avi::Bytes old = BuildClip(Old()).bytes;
    const fs::path a = Put("day1/a.avi", old);
    const fs::path b = Put("day2/b.avi", old);
    const std::string table = "file,REEL\nday1/a.avi,R1\nday2/b.avi,R2\n";
    WriteFile(dir_ / "tags.csv", avi::Bytes(table.begin(), table.end()));
    const std::string list = "day1/a.avi\nday2/b.avi\n";

    const ToolRun run =
        RunWithInput({"--files-from=-", "--tags-from=tags.csv", "--undo-log=run.log", "--json", "TAKE=4"}, list);
    EXPECT_EQ(run.exitValue, 0) << run.out;
    const std::vector<json> objects = ParseLines(run.out);
    ASSERT_EQ(objects.size(), 3u) << run.out;
    EXPECT_EQ(objects[0]["file"], ExpectedFullName(dir_ / "day1", "a.avi"));
    EXPECT_EQ(objects[1]["file"], ExpectedFullName(dir_ / "day2", "b.avi"));
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(objects[i]["outcome"], "written") << i;
    EXPECT_EQ(objects[2]["summary"]["clips"], 2);

    const ToolRun report = RunWithInput({"--files-from=-", "--report", "--json"}, list);
    const std::vector<json> shown = ParseLines(report.out);
    ASSERT_EQ(shown.size(), 3u) << report.out;
    EXPECT_EQ(shown[0]["REEL"], "R1");
    EXPECT_EQ(shown[1]["REEL"], "R2");
    EXPECT_EQ(shown[1]["TAKE"], 4);

    EXPECT_EQ(Run({"--undo=run.log"}).exitValue, 0);
    EXPECT_EQ(Difference(ReadFile(a), old), "");
    EXPECT_EQ(Difference(ReadFile(b), old), "");
}

// A name is the system's, byte for byte: not UTF-8, or with a "\" that
// POSIX takes as part of the name (a typed file argument takes it for a
// separator). The JSON keeps the bytes in file_hex.
TEST_F(FilesFrom, NamesAreTakenByteForByte) {
    if (UnderWine()) GTEST_SKIP() << "Windows names are UTF-16: no byte that is not UTF-8 reaches a file name";
    const avi::Bytes old = BuildClip(Old()).bytes;
    const std::string latin = "caf\xE9.avi";
    const std::string slashed = "back\\slash.avi";
    Put(latin, old);
    Put(slashed, old);
    const ToolRun run = RunWithInput({"--files-from=-", "--null", "--json"}, latin + '\0' + slashed + '\0');
    const std::vector<json> objects = ParseLines(run.out);
    ASSERT_EQ(objects.size(), 3u) << run.out;
    EXPECT_EQ(objects[0]["file_hex"].get<std::string>().substr(objects[0]["file_hex"].get<std::string>().size() - 16),
              "636166e92e617669");  // "caf\xE9.avi"
    EXPECT_EQ(objects[1]["file"], ExpectedFullName(dir_, slashed));
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(objects[i]["outcome"], "written") << i;
}

TEST_F(FilesFrom, ALineThatCannotRunOrAListThatCannotBeReadTouchesNothing) {
    const fs::path clip = Put("b.avi", BuildClip(Old()).bytes);
    fs::create_directories(dir_ / "sub");
    const auto put = [this](const char* name, const std::string& text) {
        WriteFile(dir_ / name, avi::Bytes(text.begin(), text.end()));
    };
    put("names.lst", "b.avi\n");
    put("ended.lst", std::string("b.avi\0", 6));
    put("utf16.lst", std::string("\xFF\xFE" "b\0.\0a\0v\0i\0", 12));
    const avi::Bytes before = ReadFile(clip);
    const fs::file_time_type written = Backdate(clip);
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"--files-from=names.lst", "b.avi", "TAKE=3"},
         "option --files-from and the file argument b.avi both name the files: give one of them\n"},
        {{"--files-from=names.lst", "-r"},
         "option --files-from takes exactly the files it lists and -r would search directories: give one of them\n"},
        {{"--recursive", "--files-from=names.lst"},
         "option --files-from takes exactly the files it lists and --recursive would search directories: give one "
         "of them\n"},
        // The letters begin right after the program's name: read strictly
        // from there, and a long option's one-dash spelling is met there.
        {{"--files-from=names.lst", "--strict", "-x", "TAKE=3"},
         "unknown option -x: without --strict it would be ignored\n"},
        {{"--files-from=names.lst", "-report"}, "unknown option -report (did you mean --report?)\n"},
        {{"b.avi", "--null"}, "option --null needs --files-from: it reads the list's names as NUL bytes end them\n"},
        {{"--undo=run.log", "--files-from=names.lst"},
         "option --undo takes no other arguments: it puts back every clip its log names\n"},
        {{"--files-from=absent.lst"}, "Could not read file list absent.lst (file missing.)\n"},
        {{"--files-from=sub"}, "Could not read file list sub (not a readable file.)\n"},
        {{"--files-from=ended.lst"},
         "Could not read file list ended.lst (it holds NUL bytes: --null reads names that NUL bytes end.)\n"},
        {{"--files-from=names.lst", "--null"},
         "Could not read file list names.lst (it holds line ends but no NUL byte: without --null it is read one name "
         "a line.)\n"},
        {{"--files-from=utf16.lst"}, "Could not read file list utf16.lst (it is UTF-16: save it as UTF-8.)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const ToolRun run = Run(c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.exitValue, 2);
    }
    // An empty list names nothing: as a pattern that matches nothing.
    EXPECT_EQ(RunWithInput({"--files-from=-"}, "").exitValue, 0);
    const ToolRun strict = RunWithInput({"--files-from=-", "--strict"}, "\n");
    EXPECT_EQ(strict.out, "file list - names no file\n");
    EXPECT_EQ(strict.exitValue, 2);
    EXPECT_EQ(Difference(ReadFile(clip), before), "");
    EXPECT_EQ(fs::last_write_time(clip), written);
}

}  // namespace
}  // namespace sw::e2e

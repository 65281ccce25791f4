// --tags-from through the built program: files as a spreadsheet saves
// them, the export taken back in, and files that must write nothing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

using avi::ClipLayout;
using nlohmann::json;

// A clip with an outdated record, which an ordinary run rewrites even without a tag. A test that
// finds such a clip unchanged has therefore shown that the run never got as far as the clip.
ClipLayout Old() { return avi::OldRecordLayout(); }

// Values that are hard to carry through a table: a reel name with outer blanks and a semicolon, a
// comment with a comma, quotes and a line break, a leap day, and fractions with no exact binary
// form. If the export trimmed, split or rounded one of them, taking the table back in would change
// the clip's bytes.
ClipLayout Filled() {
    ClipLayout layout;
    layout.fillRecord = [](CodecExtHeader& r) {
        r.set_timecode("01:00:00:00");
        r.set_reel_name(" A;001 ");
        r.set_log_comment("wide, \"then\"\nclose");
        r.set_take_number(7);
        r.set_shot_year(2024);
        r.set_shot_month(2);
        r.set_shot_day(29);
        for (std::size_t i = 0; i < 12; ++i) r.set_color_matrix(i, 0.1f * static_cast<float>(i) - 0.3f);
        r.set_white_balance(0, 1.0f);
        r.set_white_balance(1, 1.245f);
        r.set_white_balance(2, 1.3f);
        r.set_white_balance(3, 2.344f);
        r.set_look_file_code(0xAB12CD34u);
        r.set_process_flags(9);
    };
    return layout;
}

avi::Bytes Text(const std::string& text) { return avi::Bytes(text.begin(), text.end()); }

// Builds on the shared fixture's temporary directory dir_ and its helpers. Fields runs the tool
// again at each call, so a result kept from before a run can be compared with one taken after it.
class TagsFrom : public E2eTest {
protected:
    // Every clip's fields as a report gives them, by full name.
    std::map<std::string, json> Fields(const std::string& pattern = "*.avi") const {
        // The exit value is not checked here. A clip missing from the report shows up later, when
        // a test looks up its name with at().
        const ToolRun run = Run({pattern, "-r", "--report", "--json"});
        std::map<std::string, json> byName;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            const json object = json::parse(line);
            // A line with a "run" key describes no clip and has no place in the map.
            if (!object.contains("run")) byName[object["file"].get<std::string>()] = object;
        }
        return byName;
    }
};

TEST_F(TagsFrom, AnExportTakenBackWritesNoCurrentClipAndUpgradesAnOldOne) {
    ClipLayout other;
    other.handler = "XVID";
    ClipLayout three = Filled();
    three.recordSize = 600;
    three.recordVersion = 3;
    const fs::path current = Put("filled.avi", avi::BuildClip(Filled()).bytes);
    const fs::path plain = Put("sub/plain.avi", avi::BuildClip({}).bytes);
    const fs::path foreign = Put("other.avi", avi::BuildClip(other).bytes);
    Put("old.avi", avi::BuildClip(Old()).bytes);
    Put("three.avi", avi::BuildClip(three).bytes);
    const ToolRun exported = Run({"*.avi", "-r", "--report", "--csv"});
    ASSERT_EQ(exported.exitValue, 0);
    WriteFile(dir_ / "clips.csv", Text(exported.out));
    const std::map<std::string, json> before = Fields();

    std::vector<avi::Bytes> untouched;
    std::vector<fs::file_time_type> times;
    for (const fs::path& p : {current, plain, foreign}) {
        untouched.push_back(ReadFile(p));
        times.push_back(Backdate(p));
    }
    const ToolRun run = Run({"*.avi", "-r", "--tags-from=clips.csv"});
    EXPECT_EQ(run.exitValue, 0) << run.out;
    // The one cell stored is the version 5 clip's PRCS, which its upgrade
    // derives afresh: the export's value is what the clip ends with.
    EXPECT_EQ(run.out.find("Added metadata"), run.out.rfind("Added metadata")) << run.out;
    EXPECT_EQ(run.out.find("Added metadata"), run.out.find(Opened(dir_, "old.avi")) + Opened(dir_, "old.avi").size())
        << run.out;
    std::size_t i = 0;
    for (const fs::path& p : {current, plain, foreign}) {
        EXPECT_EQ(Difference(ReadFile(p), untouched[i]), "") << p;
        EXPECT_EQ(fs::last_write_time(p), times[i]) << p;
        ++i;
    }
    // As by any run: old records are upgraded, and keep what they held.
    const std::map<std::string, json> after = Fields();
    for (const char* name : {"old.avi", "three.avi"}) {
        const json& was = before.at(ExpectedFullName(dir_, name));
        const json& is = after.at(ExpectedFullName(dir_, name));
        EXPECT_EQ(is["version"], 7) << name;
        EXPECT_EQ(is["TIMC"], was["TIMC"]) << name;
        EXPECT_EQ(is["LOGC"], was["LOGC"]) << name;
        EXPECT_EQ(is["COLM"], was["COLM"]) << name;
    }
    EXPECT_EQ(after.at(ExpectedFullName(dir_, "old.avi"))["PRCS"], before.at(ExpectedFullName(dir_, "old.avi"))["PRCS"]);
    // A version 3 record does not reach the flags: its cell was empty, and
    // the upgrade's, derived from its matrix, are kept.
    EXPECT_TRUE(before.at(ExpectedFullName(dir_, "three.avi"))["PRCS"].is_null());
    EXPECT_EQ(after.at(ExpectedFullName(dir_, "three.avi"))["PRCS"], 3);
    EXPECT_EQ(after.at(ExpectedFullName(dir_, "filled.avi")), before.at(ExpectedFullName(dir_, "filled.avi")));
}

// The export names each clip as the pattern reached it, so a card copied
// elsewhere is matched from where the import runs: by that name, by the
// path below the current directory, or as before by the path below the
// start directory. Such a path names the clip it leads to, though another
// directory holds one of that name too. Full names match only where the
// card was.
TEST_F(TagsFrom, AnExportNamesTheClipsOfACardCopiedElsewhere) {
    const avi::Bytes clip = avi::BuildClip({}).bytes;
    for (const char* name : {"clip.avi", "A001/clip.avi", "A001/B/deep.avi"}) Put(std::string("shoot/") + name, clip);
    const fs::path shoot = dir_ / "shoot";
    ASSERT_EQ(FinishTool(StartTool(shoot, {"*.avi", "-r", "--report", "--csv"}, shoot / "card.csv")).exitValue, 0);
    ASSERT_EQ(FinishTool(StartTool(shoot, {"*.avi", "-r", "--report", "--csv", "--csv-names=full"}, shoot / "full.csv"))
                  .exitValue,
              0);
    // Each row's TAKE set to its line's number, the names as exported.
    const auto takes = [](const fs::path& exported) {
        const avi::Bytes bytes = ReadFile(exported);
        std::istringstream rows(std::string(bytes.begin(), bytes.end()));
        std::string table = "file,TAKE\n";
        std::string row;
        std::getline(rows, row);
        for (int take = 2; std::getline(rows, row); ++take) {
            table += row.substr(0, row.find(',')) + "," + std::to_string(take) + "\n";
        }
        return table;
    };
    const std::string card = takes(shoot / "card.csv");
    const std::string sep = UnderWine() ? "\\" : "/";
    EXPECT_NE(card.find("\nA001" + sep + "B" + sep + "deep.avi,"), std::string::npos) << card;
    const fs::path copy = dir_ / "copy";
    struct Case {
        fs::path from;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {copy, {"*.avi", "-r"}},
        {copy, {"A001/*.avi", "-r"}},
        {copy, {ExpectedFullName(copy, "*.avi"), "-r"}},
        {dir_, {"copy/*.avi", "-r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        fs::remove_all(copy);
        fs::copy(shoot, copy, fs::copy_options::recursive);
        WriteFile(copy / "takes.csv", Text(card));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--tags-from=" + (copy / "takes.csv").string(), "--strict"});
        const ToolRun run = RunTool(c.from, args);
        const std::map<std::string, json> fields = Fields("copy/*.avi");
        const std::string deep = ExpectedFullName(copy / "A001" / "B", "deep.avi");
        if (c.args[0] == "A001/*.avi") {
            // The first row, copy/clip.avi, is no clip of this run; its name
            // from the start directory is A001/clip.avi's, which has a row.
            EXPECT_EQ(run.exitValue, 2) << run.out;
            EXPECT_NE(run.out.find("takes.csv line 3: " + ExpectedFullName(copy / "A001", "clip.avi") +
                                   " has a row already, on line 2\n"),
                      std::string::npos)
                << run.out;
            EXPECT_EQ(fields.at(deep)["TAKE"], 0);
            continue;
        }
        EXPECT_EQ(run.exitValue, 0) << run.out;
        EXPECT_EQ(fields.at(ExpectedFullName(copy, "clip.avi"))["TAKE"], 2);
        EXPECT_EQ(fields.at(ExpectedFullName(copy / "A001", "clip.avi"))["TAKE"], 3);
        EXPECT_EQ(fields.at(deep)["TAKE"], 4);
    }
    // Named in full, the rows name the clips where they were.
    fs::remove_all(copy);
    fs::copy(shoot, copy, fs::copy_options::recursive);
    WriteFile(copy / "takes.csv", Text(takes(shoot / "full.csv")));
    const avi::Bytes before = ReadFile(copy / "clip.avi");
    const ToolRun run = RunTool(copy, {"*.avi", "-r", "--tags-from=takes.csv", "--strict"});
    EXPECT_EQ(run.exitValue, 1);
    EXPECT_EQ(run.out.rfind("takes.csv line 2: no clip is named \"" + ExpectedFullName(shoot, "clip.avi") + "\"\n", 0),
              0u)
        << run.out;
    EXPECT_EQ(Difference(ReadFile(copy / "clip.avi"), before), "");
}

// The table sets fields per clip while TAKE=5 on the command line applies to the clips the run
// handles. The rows name their clips in three ways, and norow.avi has no row at all, which shows
// that the two sources work side by side.
TEST_F(TagsFrom, AFileAsASpreadsheetSavesItSetsEachFieldAndNothingElse) {
    Put("day1/a001.avi", avi::BuildClip({}).bytes);
    Put("day1/B002.avi", avi::BuildClip({}).bytes);
    Put("day2/c003.avi", avi::BuildClip(Old()).bytes);
    Put("day2/norow.avi", avi::BuildClip({}).bytes);
    // A byte-order mark, semicolons, CRLF, quoted separators and a cell of
    // two lines; the export's version column; the name by its relative
    // path, in another letter case, and bare.
    const std::string table =
        "\xEF\xBB\xBF" "File;Version;SCEN;TIMC;LOGC;WBAL;DATE;REEL\r\n"
        "day1/a001.avi;7;42;10:00:00:00;\"wide; then, \"\"close\"\"\r\nsecond line\";1.5 1.25 2;2024/02/29;\r\n"
        "day1/b002.AVI;;;;;;;\"A;002\"\r\n"
        "c003.avi;;7;;;;;\r\n";
    WriteFile(dir_ / "sheet.csv", Text(table));
    // The table has no TAKE column, so a take of 5 can only come from this argument.
    const ToolRun run = Run({"*.avi", "-r", "TAKE=5", "--tags-from=sheet.csv"});
    EXPECT_EQ(run.exitValue, 0) << run.out;
    const std::map<std::string, json> fields = Fields();

    const json& a = fields.at(ExpectedFullName(dir_ / "day1", "a001.avi"));
    EXPECT_EQ(a["SCEN"], 42);
    EXPECT_EQ(a["SHOT"], 0);  // not set to 1, as SCEN= would
    EXPECT_EQ(a["TAKE"], 5);  // the command line's tag, not set to 1 either
    EXPECT_EQ(a["TIMC"], "10:00:00:00");
    // Inside quotes the semicolon and the CRLF are content, and a doubled quote stands for one.
    EXPECT_EQ(a["LOGC"], "wide; then, \"close\"\r\nsecond line");
    // The cell separates its gains with blanks, not with the commas a WBAL= argument uses, and
    // gives three of them.
    EXPECT_EQ(a["WBAL"], json::parse("[1.5, 1.25, 2]"));
    EXPECT_EQ(a["DATE"], "2024-02-29");
    EXPECT_EQ(a["REEL"], "");
    // The row says b002.AVI, so this also shows that letter case is ignored when a row is matched
    // to a clip.
    EXPECT_EQ(fields.at(ExpectedFullName(dir_ / "day1", "B002.avi"))["REEL"], "A;002");
    const json& c = fields.at(ExpectedFullName(dir_ / "day2", "c003.avi"));
    // The row's Version cell is empty, yet the old record still reaches 7: the column does not
    // steer the upgrade.
    EXPECT_EQ(c["version"], 7);
    EXPECT_EQ(c["SCEN"], 7);
    // A clip without a row is handled as any run handles it.
    EXPECT_EQ(fields.at(ExpectedFullName(dir_ / "day2", "norow.avi"))["TAKE"], 5);
    // The first timecode is a tag argument's side effect: a cell sets only
    // the timecode. The report does not show it, so the bytes are read.
    const avi::Bytes bytes = ReadFile(dir_ / "day1" / "a001.avi");
    // Built from the same default layout as a001.avi, so its record offset holds for that file
    // too. This works because a current record is edited in place and does not move.
    const avi::Clip layout = avi::BuildClip({});
    const std::size_t first = layout.record + ext_offset::first_timecode;
    EXPECT_EQ(bytes[first], 0) << "first_timecode was set";
}

// The table is checked as a whole before the first clip is opened. Several cases put a good row
// for a/y.avi ahead of the bad one, so a tool that applied rows as it read them would change that
// clip and fail.
TEST_F(TagsFrom, AFileWithAnyProblemWritesNothingAndSaysWhereItIs) {
    Put("a/x.avi", avi::BuildClip(Old()).bytes);
    Put("b/x.avi", avi::BuildClip(Old()).bytes);
    Put("a/y.avi", avi::BuildClip(Old()).bytes);
    struct Case {
        const char* table;
        // Looked for as a part of the output, so a shortened text pins only the line number and
        // what follows it up to the cut.
        const char* message;
    };
    const Case cases[] = {
        {"file,TAKES\na/y.avi,1\n", "tags.csv line 1: unknown column \"TAKES\"\n"},
        {"file,TAKE\na/y.avi,1\n\"a/x.avi,2\n", "tags.csv line 3: a quote opened on this line is never closed\n"},
        {"file,TAKE,DATE\na/y.avi,1,\nb/x.avi,,2023-02-29\n", "tags.csv line 3: DATE \"2023-02-29\": no such day\n"},
        {"file,TAKE\na/y.avi,65536\n", "tags.csv line 2: TAKE \"65536\": not within 1 to 65535\n"},
        {"file,REEL\na/y.avi,0123456789012345678901234567890123456789\n", "tags.csv line 2: REEL"},
        {"file,TAKE\na/y.avi,2\nx.avi,3\n", "tags.csv line 3: \"x.avi\" names 2 clips"},
        {"file,TAKE\na/y.avi,2\nA/Y.avi,3\n", "tags.csv line 3: "},
    };
    // The clips are laid once for all cases. As no case may write, these bytes stay the right
    // expectation throughout.
    const avi::Bytes old = avi::BuildClip(Old()).bytes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        WriteFile(dir_ / "tags.csv", Text(c.table));
        const ToolRun run = Run({"*.avi", "-r", "--tags-from=tags.csv"});
        EXPECT_EQ(run.exitValue, 2);
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("tags.csv was not used: no clip was touched\n"), std::string::npos) << run.out;
        // No clip is even announced, so the refusal comes before the first one is processed.
        EXPECT_EQ(run.out.find("opened:"), std::string::npos) << run.out;
        // Not even upgraded, as any other run would.
        for (const char* clip : {"a/x.avi", "b/x.avi", "a/y.avi"}) EXPECT_EQ(Difference(ReadFile(dir_ / clip), old), "");
    }
}

// Unlike a malformed table, a row without a clip does not stop the run. The exit value of 1 comes
// with --strict, and the good row after the bad one is still applied.
TEST_F(TagsFrom, ARowThatNamesNoClipIsReportedAndTheRunGoesOn) {
    Put("a.avi", avi::BuildClip({}).bytes);
    WriteFile(dir_ / "tags.csv", Text("file,TAKE\nmissing.avi,4\na.avi,9\n"));
    const ToolRun run = Run({"*.avi", "--tags-from=tags.csv", "--strict"});
    EXPECT_EQ(run.exitValue, 1);
    // Searching backwards from position 0 matches only at the very start, so the message has to
    // precede the output of any clip.
    EXPECT_EQ(run.out.rfind("tags.csv line 2: no clip is named \"missing.avi\"\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(Opened(dir_, "a.avi") + "Added metadata\n"), std::string::npos) << run.out;
    EXPECT_EQ(Fields().at(ExpectedFullName(dir_, "a.avi"))["TAKE"], 9);
}

// A cell's value is what an old clip ends with, as a tag argument's is,
// though the upgrade derives the field afresh before the cell is stored.
TEST_F(TagsFrom, AnOldClipEndsWithTheCellsValue) {
    ClipLayout flagged = Old();
    flagged.fillRecord = [](CodecExtHeader& r) { r.set_process_flags(5); };
    for (const char* name : {"tag.avi", "cell.avi", "same.avi"}) Put(name, avi::BuildClip(Old()).bytes);
    Put("flagged.avi", avi::BuildClip(flagged).bytes);
    WriteFile(dir_ / "tags.csv", Text("file,PRCS,TAKE\ncell.avi,0,\nsame.avi,0,0\nflagged.avi,5,0\n"));
    ASSERT_EQ(Run({"tag.avi", "PRCS=0"}).exitValue, 0);
    const ToolRun run = Run({"*.avi", "--tags-from=tags.csv", "--strict"});
    EXPECT_EQ(run.exitValue, 0) << run.out;
    const std::map<std::string, json> fields = Fields();
    for (const char* name : {"tag.avi", "cell.avi", "same.avi", "flagged.avi"}) {
        const json& clip = fields.at(ExpectedFullName(dir_, name));
        EXPECT_EQ(clip["version"], 7) << name;
        EXPECT_EQ(clip["PRCS"], std::string(name) == "flagged.avi" ? 5 : 0) << name;
        EXPECT_EQ(clip["TAKE"], 0) << name;
    }
}

// A text the record holds as bytes that are not UTF-8 is exported as
// U+FFFD, named on standard error, and never stored back: an import of the
// export with another cell edited leaves its bytes as they were, and a
// changed cell that still holds U+FFFD is refused.
TEST_F(TagsFrom, TextThatIsNotUtf8IsShownNamedAndNeverStoredBack) {
    ClipLayout layout;
    layout.fillRecord = [](CodecExtHeader& r) {
        r.set_reel_name("Caf\xE9");
        r.set_log_comment("one\xFF\ntwo");
        r.set_take_number(2);
    };
    Put("clip.avi", avi::BuildClip(layout).bytes);
    const ToolRun exported = FinishTool(StartTool(dir_, {"clip.avi", "--report", "--csv"}, dir_ / "export.csv",
                                                  dir_ / "export.err"));
    ASSERT_EQ(exported.exitValue, 0);
    const std::string name = ExpectedFullName(dir_, "clip.avi");
    EXPECT_EQ(exported.err,
              "clip.avi: REEL is not UTF-8: the export shows each byte that is not as U+FFFD, and the cell, taken back "
              "unchanged, stores nothing\n"
              "clip.avi: LOGC is not UTF-8: the export shows each byte that is not as U+FFFD, and the cell, taken "
              "back unchanged, stores nothing\n");
    const avi::Bytes bytes = ReadFile(dir_ / "export.csv");
    std::string csv(bytes.begin(), bytes.end());
    const std::string row = ",Caf\xEF\xBF\xBD,\"one\xEF\xBF\xBD\ntwo\",2,";
    ASSERT_NE(csv.find(row), std::string::npos) << csv;

    // TAKE edited, the rest as exported, its line end as a spreadsheet saves it.
    std::string edited = csv;
    edited.replace(edited.find(row), row.size(), ",Caf\xEF\xBF\xBD,\"one\xEF\xBF\xBD\r\ntwo\",3,");
    WriteFile(dir_ / "edited.csv", Text(edited));
    ToolRun run = Run({"clip.avi", "--tags-from=edited.csv", "--strict"});
    EXPECT_EQ(run.exitValue, 0) << run.out;
    const json clip = Fields("clip.avi").at(name);
    EXPECT_EQ(clip["TAKE"], 3);
    EXPECT_EQ(clip["REEL_hex"], "436166e9");
    EXPECT_EQ(clip["LOGC_hex"], "6f6e65ff0a74776f");

    const avi::Bytes before = ReadFile(dir_ / "clip.avi");
    edited.replace(edited.find(",Caf\xEF\xBF\xBD,"), 8, ",Caf\xEF\xBF\xBD 2,");
    WriteFile(dir_ / "edited.csv", Text(edited));
    run = Run({"clip.avi", "--tags-from=edited.csv"});
    EXPECT_EQ(run.exitValue, 2);
    EXPECT_EQ(run.out,
              "edited.csv line 2: REEL \"Caf\xEF\xBF\xBD 2\": holds U+FFFD, which the export writes for a byte that is "
              "not UTF-8: type the text afresh, or leave the cell as exported\n"
              "edited.csv was not used: no clip was touched\n");
    EXPECT_EQ(Difference(ReadFile(dir_ / "clip.avi"), before), "");
}

// A name the export cannot show as it is names no clip when it comes back.
TEST_F(TagsFrom, AClipNameThatIsNotUtf8IsShownAndNamesNoClip) {
    if (UnderWine()) GTEST_SKIP() << "Windows names are UTF-16";
    const avi::Bytes clip = avi::BuildClip({}).bytes;
    Put("Caf\xE9.avi", clip);
    const ToolRun exported = FinishTool(StartTool(dir_, {"*.avi", "--report", "--csv"}, dir_ / "export.csv",
                                                  dir_ / "export.err"));
    ASSERT_EQ(exported.exitValue, 0);
    const std::string shown = "Caf\xEF\xBF\xBD.avi";
    EXPECT_EQ(exported.err, shown + ": the file name is not UTF-8: the export shows each byte that is not as U+FFFD, "
                                    "and a tags file cannot name the clip by it\n");
    const avi::Bytes bytes = ReadFile(dir_ / "export.csv");
    std::string csv(bytes.begin(), bytes.end());
    const std::size_t take = csv.find(",0,0,0,0,0,");
    ASSERT_NE(take, std::string::npos) << csv;
    csv.replace(take, 3, ",5,");
    WriteFile(dir_ / "tags.csv", Text(csv));
    const fs::file_time_type time = Backdate(dir_ / "Caf\xE9.avi");
    const ToolRun run = Run({"*.avi", "--tags-from=tags.csv", "--strict"});
    EXPECT_EQ(run.exitValue, 1);
    EXPECT_EQ(run.out.rfind("tags.csv line 2: no clip is named \"" + shown + "\": U+FFFD stands for a byte", 0), 0u)
        << run.out;
    EXPECT_EQ(Difference(ReadFile(dir_ / "Caf\xE9.avi"), clip), "");
    EXPECT_EQ(fs::last_write_time(dir_ / "Caf\xE9.avi"), time);
}

// A file saved in a code page is refused where it first stops being UTF-8,
// unless --csv-charset names the code page; then a cell that differs from
// the clip only where the code page has no character is no edit.
TEST_F(TagsFrom, AFileInACodePageIsReadOnlyWhenNamed) {
    ClipLayout layout;
    layout.fillRecord = [](CodecExtHeader& r) { r.set_reel_name("Caf\xC3\xA9 \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC"); };
    const avi::Bytes original = avi::BuildClip(layout).bytes;
    const fs::path clip = Put("clip.avi", original);
    const std::string name = ExpectedFullName(dir_, "clip.avi");
    // As a program saving in windows-1252 writes the export: "Café ß ??".
    WriteFile(dir_ / "same.csv", Text("file,REEL\r\n" + name + ",Caf\xE9 \xDF ??\r\n"));
    ToolRun run = Run({"clip.avi", "--tags-from=same.csv"});
    EXPECT_EQ(run.exitValue, 2);
    EXPECT_EQ(run.out, "same.csv line 2, column " + std::to_string(name.size() + 5) +
                           ": byte 0xE9 is not UTF-8: name the character set the file was saved in, "
                           "--csv-charset=windows-1252 or --csv-charset=latin1, or save it as UTF-8\n"
                           "same.csv was not used: no clip was touched\n");
    const fs::file_time_type time = Backdate(clip);
    for (const char* charset : {"--csv-charset=windows-1252", "--csv-charset=latin1"}) {
        run = Run({"clip.avi", "--tags-from=same.csv", charset, "--strict"});
        EXPECT_EQ(run.exitValue, 0) << run.out;
        EXPECT_EQ(run.out, Opened(dir_, "clip.avi")) << charset;
    }
    EXPECT_EQ(Difference(ReadFile(clip), original), "");
    EXPECT_EQ(fs::last_write_time(clip), time);

    WriteFile(dir_ / "new.csv", Text("file,REEL,LOGC\r\n" + name + ",M\xFCller \x80,\x93quoted\x94\r\n"));
    run = Run({"clip.avi", "--tags-from=new.csv", "--csv-charset=cp1252", "--strict"});
    EXPECT_EQ(run.exitValue, 0) << run.out;
    const json fields = Fields("clip.avi").at(name);
    EXPECT_EQ(fields["REEL"], "M\xC3\xBCller \xE2\x82\xAC");
    EXPECT_EQ(fields["LOGC"], "\xE2\x80\x9Cquoted\xE2\x80\x9D");

    // UTF-16 with its mark needs no option.
    const std::string utf16 = std::string("\xFF\xFE", 2) + [&] {
        std::string wide;
        for (char c : "file,TAKE\n" + name + ",9\n") wide += std::string{c, '\0'};
        return wide;
    }();
    WriteFile(dir_ / "wide.csv", Text(utf16));
    run = Run({"clip.avi", "--tags-from=wide.csv", "--strict"});
    EXPECT_EQ(run.exitValue, 0) << run.out;
    EXPECT_EQ(Fields("clip.avi").at(name)["TAKE"], 9);

    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"clip.avi", "--tags-from=new.csv", "--csv-charset=koi8-r"},
         "option --csv-charset takes utf-8, windows-1252 or latin1: --csv-charset=NAME\n"},
        {{"clip.avi", "TAKE=4", "--csv-charset=latin1"},
         "option --csv-charset needs --tags-from: it names the tags file's character set\n"},
    };
    const avi::Bytes now = ReadFile(clip);
    for (const auto& [args, message] : refused) {
        run = Run(args);
        EXPECT_EQ(run.exitValue, 2);
        EXPECT_EQ(run.out, message);
        EXPECT_EQ(Difference(ReadFile(clip), now), "");
    }
}

// Why the tool's peak memory cannot be taken as its own here, or empty.
std::string MemoryNotMeasured() {
#if defined(__SANITIZE_ADDRESS__)
    return "the sanitizers' own memory would be counted";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return "the sanitizers' own memory would be counted";
#endif
#endif
    if (UnderWine()) return "Wine's own memory would be counted";
    return "";
}

// A tags file costs memory by its own length, whatever its rows: 64 MiB
// of rows of empty cells (each one a row of its own, which nothing prints)
// and the one row that sets a field. The sanitizers' bookkeeping would
// swamp the figure.
TEST_F(TagsFrom, A64MiBFileIsReadInMemoryProportionalToIt) {
    if (const std::string why = MemoryNotMeasured(); !why.empty()) GTEST_SKIP() << why;
    Put("clip.avi", avi::BuildClip(Old()).bytes);
    constexpr std::size_t kSize = 64u << 20;
    std::string text = "file,TAKE,SHOT,SCEN,REEL\n";
    const std::string last = "clip.avi,5,,,\n";
    while (text.size() + 5 + last.size() <= kSize) text += ",,,,\n";
    text += last;
    ASSERT_LE(text.size(), kSize);
    Put("big.csv", Text(text));
    const ToolRun run = Run({"clip.avi", "--tags-from=big.csv", "--strict"});
    EXPECT_EQ(run.exitValue, 0) << run.out.substr(0, 2000);
    EXPECT_EQ(run.out, Opened(dir_, "clip.avi") + "Added metadata\nUpgraded\n");
    EXPECT_LT(run.peakKiB, 512 * 1024);
    RecordProperty("peak_kib", std::to_string(run.peakKiB));
    EXPECT_EQ(Fields("clip.avi").begin()->second["TAKE"], 5);
}

// One line of 64 MiB of separators, as a row or as the header: a row keeps
// no more cells than the header has columns, and a header that wide is no
// tags file. Either costs about the file's own bytes.
TEST_F(TagsFrom, ALineOfMillionsOfCellsCostsNoMoreThanTheFile) {
    if (const std::string why = MemoryNotMeasured(); !why.empty()) GTEST_SKIP() << why;
    Put("clip.avi", avi::BuildClip(Old()).bytes);
    const avi::Bytes before = ReadFile(dir_ / "clip.avi");
    const std::string commas((64u << 20) - 64, ',');
    const struct {
        std::string text;
        int exitValue;
        std::string out;
    } cases[] = {
        {"file,TAKE\nclip.avi,5" + commas + "\n", 0, Opened(dir_, "clip.avi") + "Added metadata\nUpgraded\n"},
        {"file,TAKE" + commas + "\nclip.avi,5\n", 2,
         "wide.csv line 1: more than 1024 columns, far more than the tags need\n"
         "wide.csv was not used: no clip was touched\n"},
    };
    for (const auto& c : cases) {
        Put("wide.csv", Text(c.text));
        Put("clip.avi", before);
        const ToolRun run = Run({"clip.avi", "--tags-from=wide.csv", "--strict"});
        EXPECT_EQ(run.exitValue, c.exitValue) << run.out.substr(0, 2000);
        EXPECT_EQ(run.out, c.out);
        EXPECT_LT(run.peakKiB, 256 * 1024);
        RecordProperty(c.exitValue == 0 ? "wide_row_peak_kib" : "wide_header_peak_kib", std::to_string(run.peakKiB));
    }
    EXPECT_EQ(ReadFile(dir_ / "clip.avi"), before);  // the header's run touched nothing
}

}  // namespace
}  // namespace sw::e2e

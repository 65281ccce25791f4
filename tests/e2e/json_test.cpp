// --json through the built program, read back by a real JSON parser: one
// object per clip whose messages are the text run's lines, then the run's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

using avi::ClipLayout;
using nlohmann::json;

// Splits at newlines, so an object spread over several lines, a blank line or stray text makes the
// parse throw. Empty output gives an empty vector, which is why callers assert the count before
// they index.
std::vector<json> ParseLines(const std::string& out) {
    std::vector<json> objects;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        objects.push_back(json::parse(line));  // throws, failing the test, on anything but one JSON text
    }
    return objects;
}

// Puts back the newline that each message lacks, so a messages array can be compared with what a
// text run printed. An empty array gives an empty string.
std::string Joined(const json& messages) {
    std::string text;
    for (const json& line : messages) text += line.get<std::string>() + "\n";
    return text;
}

ClipLayout Old() { return avi::OldRecordLayout(); }

using JsonRun = E2eTest;

// The same edit runs twice on the same three clips, once as JSON and once as text. The text run
// then serves as the expected value for the messages.
TEST_F(JsonRun, AnEditingRunGivesEachClipItsTextRunsLinesAndTheRunsCounts) {
    const avi::Bytes old = avi::BuildClip(Old()).bytes;
    const avi::Bytes current = avi::BuildClip({}).bytes;
    // Called before each of the two runs: the first one edits the clips, and the second would
    // print other lines if it met them already edited. The read-only copy is the clip that cannot
    // be opened for writing.
    const auto build = [&] {
        Put("old.avi", old);
        Put("current.avi", current);
        const fs::path locked = Put("protected.avi", old);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    };
    build();
    const ToolRun run = Run({"*.avi", "TAKE=3", "--json"});
    EXPECT_EQ(run.exitValue, 0);
    const std::vector<json> objects = ParseLines(run.out);
    // Makes protected.avi writable again so that the second build() can write over it.
    for (const char* name : {"old.avi", "current.avi", "protected.avi"}) {
        fs::permissions(dir_ / name, fs::perms::owner_all);
    }
    build();
    const ToolRun text = Run({"*.avi", "TAKE=3"});

    // Three clips and the run's own object. An assertion, since back() on an empty vector is
    // undefined.
    ASSERT_EQ(objects.size(), 4u) << run.out;
    const json& last = objects.back();
    EXPECT_EQ(last["run"], true);
    // old.avi and current.avi are written and protected.avi fails: 2 + 0 + 0 + 1 = 3 clips. The
    // exit value stays 0 despite the failure because --strict is not given.
    EXPECT_EQ(last["summary"], json::parse(R"({"clips":3,"written":2,"unchanged":0,"skipped":0,"failed":1})"));
    EXPECT_EQ(last["exit"], 0);
    EXPECT_EQ(last["messages"], json::array());
    std::map<std::string, json> byName;
    // Leaves out the last object, which is the run's. Written as i + 1 < size because size() - 1
    // would wrap round on an empty vector.
    for (std::size_t i = 0; i + 1 < objects.size(); ++i) {
        EXPECT_FALSE(objects[i].contains("run"));
        byName[objects[i]["file"].get<std::string>()] = objects[i];
    }
    // Clip by clip, then the run's own: the text run's output, line for line.
    std::string allMessages;
    // The objects are joined in the order they were printed, so the comparison also checks that
    // the messages come clip by clip in the text run's order. The run's own array is empty here
    // and adds nothing.
    for (const json& object : objects) allMessages += Joined(object["messages"]);
    EXPECT_EQ(allMessages, text.out);
    for (const char* name : {"old.avi", "current.avi"}) {
        SCOPED_TRACE(name);
        // A name that was never reported would be inserted here as a null value, and looking up a
        // key in that through a const reference throws, so a missing clip still fails the test.
        const json& clip = byName[ExpectedFullName(dir_, name)];
        // Index 1, because the line before it is an empty message, just as the text run prints a
        // blank line before "opened".
        EXPECT_EQ(clip["messages"][1], "opened: " + ExpectedFullName(dir_, name));
        EXPECT_EQ(clip["written"], true);
        EXPECT_EQ(clip["error"], nullptr);
        // The record as written: upgraded and tagged.
        EXPECT_EQ(clip["version"], 7);
        EXPECT_EQ(clip["size"], 896);
        EXPECT_EQ(clip["TAKE"], 3);
        EXPECT_EQ(clip["codec"], true);
    }
    const std::string refused = ExpectedFullName(dir_, "protected.avi");
    const json& clip = byName[refused];
    // The same line must be the clip's only message and its error; no "opened" line comes before
    // it.
    const std::string line = "Could not open " + refused + " for writing (check file permissions.)";
    EXPECT_EQ(clip["messages"], json::array({line}));
    EXPECT_EQ(clip["error"], line);
    EXPECT_EQ(clip["written"], false);
    // The keys must be there with null values, not left out: operator[] on a const object has no
    // defined result for an absent key.
    EXPECT_EQ(clip["version"], nullptr);
    EXPECT_EQ(clip["items"], nullptr);
}

// The object shows the record as it would become, version 7 with take 3, while "written" stays
// false and the file keeps its bytes.
TEST_F(JsonRun, ADryRunShowsWhatItWouldWriteAndWritesNothing) {
    const avi::Bytes old = avi::BuildClip(Old()).bytes;
    const fs::path clip = Put("old.avi", old);
    const ToolRun run = Run({"*.avi", "TAKE=3", "--dry-run", "--json"});
    const std::vector<json> objects = ParseLines(run.out);
    ASSERT_EQ(objects.size(), 2u) << run.out;
    EXPECT_EQ(objects[0]["written"], false);
    EXPECT_EQ(objects[0]["version"], 7);
    EXPECT_EQ(objects[0]["TAKE"], 3);
    EXPECT_EQ(objects[1]["messages"].back(), "Dry run: 1 clips would be written");
    EXPECT_EQ(Difference(ReadFile(clip), old), "");
}

// Two clips are filled with the same values, one in a current record and one in a version-3
// record, so the test shows both how each value is written and which fields an old record does not
// give.
TEST_F(JsonRun, AReportGivesEveryFieldByItsTagCodeAsStored) {
    ClipLayout layout;
    layout.fillRecord = [](CodecExtHeader& r) {
        r.set_timecode("01:02:03:04");
        // Byte ff never occurs in valid UTF-8. The space behind it is needed in the source too: a
        // hex escape takes in every hex digit that follows, so the "e" of "end" would otherwise
        // become part of it.
        r.set_log_comment("caf\xc3\xa9 \xff end");  // UTF-8, then a byte that is none
        // The largest unsigned 16-bit value, and below it the largest 32-bit one: a signed
        // conversion on the way to JSON would turn them negative.
        r.set_take_number(65535);
        r.set_project_number(4294967295u);
        r.set_shot_year(2007);
        r.set_shot_month(1);
        r.set_shot_day(2);
        r.set_shot_hour(15);
        r.set_shot_minute(24);
        r.set_shot_second(5);
        // Most multiples of 0.1f have no short exact decimal form, so printing too few digits
        // would change their bits. Element 0 is then overwritten with negative zero.
        for (std::size_t i = 0; i < 12; ++i) r.set_color_matrix(i, 0.1f * static_cast<float>(i));
        r.set_color_matrix(0, -0.0f);
        r.set_white_balance(0, 1.0f);
        r.set_white_balance(1, 1.245f);
        r.set_white_balance(2, 1.5f);
        r.set_white_balance(3, 2.344f);
        r.set_look_file_code(0xAB12CD34u);
        r.set_process_flags(9);
        r.set_bfmt(200);
    };
    layout.frames = {avi::Join({avi::SampleHeader(), avi::Words({avi::Word(20, 960), avi::Word(21, 544)}),
                                avi::MetadataChunk(0x6000, {avi::Item("ABCD", 'c', "hi")}), avi::FrameEnd()})};
    // Copied after the record callback and the frame are set, so the two clips differ in record
    // size and version alone.
    ClipLayout old = layout;
    old.recordSize = 600;
    old.recordVersion = 3;
    Put("filled.avi", avi::BuildClip(layout).bytes);
    Put("old.avi", avi::BuildClip(old).bytes);
    const ToolRun run = Run({"*.avi", "--report", "--json"});
    EXPECT_EQ(run.exitValue, 0);
    const std::vector<json> objects = ParseLines(run.out);
    ASSERT_EQ(objects.size(), 3u) << run.out;
    std::map<std::string, json> byName;
    for (std::size_t i = 0; i + 1 < objects.size(); ++i) byName[objects[i]["file"].get<std::string>()] = objects[i];

    const json& filled = byName[ExpectedFullName(dir_, "filled.avi")];
    EXPECT_EQ(filled["TIMC"], "01:02:03:04");
    // The valid pair c3 a9 stays as it is, while the stray ff becomes the replacement character
    // U+FFFD, written ef bf bd. As that loses the byte, LOGC_hex gives the stored ones: 63 61 66
    // c3 a9 20 ff and so on. TIMC is plain text and gets no hex twin.
    EXPECT_EQ(filled["LOGC"], "caf\xc3\xa9 \xef\xbf\xbd end");
    EXPECT_EQ(filled["LOGC_hex"], "636166c3a920ff20656e64");
    EXPECT_FALSE(filled.contains("TIMC_hex"));
    EXPECT_EQ(filled["TAKE"], 65535);
    EXPECT_EQ(filled["PROJ"], 4294967295u);
    EXPECT_EQ(filled["DATE"], "2007-01-02");
    EXPECT_EQ(filled["TIME"], "15:24:05");
    // Every float reads back to its own bits, negative zero included.
    ASSERT_EQ(filled["COLM"].size(), 12u);
    // Tested by its sign bit because -0.0 == 0.0 is true, so an equality check would miss a lost
    // sign. The loop below therefore starts at 1.
    EXPECT_TRUE(std::signbit(filled["COLM"][0].get<double>()));
    for (std::size_t i = 1; i < 12; ++i) {
        // JSON numbers are read as double. Narrowing back to float must give exactly the stored
        // value, which holds only if enough digits were printed.
        EXPECT_EQ(static_cast<float>(filled["COLM"][i].get<double>()), 0.1f * static_cast<float>(i)) << i;
    }
    // Four slots are stored but three values given. Index 1 is slot 1 and index 2 is slot 3, so
    // the 1.5f put in slot 2 must not show up at index 2.
    ASSERT_EQ(filled["WBAL"].size(), 3u);
    EXPECT_EQ(static_cast<float>(filled["WBAL"][1].get<double>()), 1.245f);
    EXPECT_EQ(static_cast<float>(filled["WBAL"][2].get<double>()), 2.344f);
    EXPECT_EQ(filled["LCRC"], "0xAB12CD34");
    EXPECT_EQ(filled["PRCS"], 9);
    EXPECT_EQ(filled["BFMT"], 200);
    // The announced sizes are the layout's default 1920 by 1080. The encoded size comes from the
    // words inside the frame, 960 and 544, and the 544 is given as 540 lines.
    EXPECT_EQ(filled["frame"], json::parse(R"({"avih":{"width":1920,"height":1080},
        "bitmap":{"width":1920,"height":1080},"encoded":{"width":960,"height":540}})"));
    // An item's value is given as the hex of its bytes whatever its type: "hi" is 68 69, hence
    // size 2 and "6869".
    EXPECT_EQ(filled["items"], json::parse(R"([{"code":"ABCD","type":"c","size":2,"value":"6869"}])"));
    EXPECT_EQ(filled["written"], false);
    EXPECT_EQ(filled["messages"][1], "opened: " + ExpectedFullName(dir_, "filled.avi"));

    // Below byte 492 only, in a version-3 record.
    const json& three = byName[ExpectedFullName(dir_, "old.avi")];
    // A field that the old record does not give is null, not 0, so a script can tell it from a
    // stored zero. The timecode and the color matrix are still given.
    EXPECT_EQ(three["version"], 3);
    EXPECT_EQ(three["TIMC"], "01:02:03:04");
    EXPECT_EQ(three["COLM"].size(), 12u);
    for (const char* tag : {"DATE", "TIME", "TAKE", "SHOT", "SCEN", "CAMR", "PROJ", "WBAL", "LCRC", "PRCS", "BFMT"}) {
        EXPECT_EQ(three[tag], nullptr) << tag;
    }
    // A report writes nothing, so both clips count as unchanged.
    EXPECT_EQ(objects.back()["summary"]["unchanged"], 2);
}

TEST_F(JsonRun, ANameThatIsNotUtf8KeepsItsBytesInFileHexInEveryKindOfRun) {
    if (UnderWine()) GTEST_SKIP() << "Windows names are UTF-16";
    Put("take\xff.avi", avi::BuildClip(Old()).bytes);
    const std::string name = ExpectedFullName(dir_, "take\xff.avi");
    // The form shown in "file" and in messages: the single byte ff is replaced by the three bytes
    // of U+FFFD. Other odd bytes would look the same, so only the hex form identifies the file.
    const std::string shown = ExpectedFullName(dir_, "take\xef\xbf\xbd.avi");
    // Built from the full path, not just the file name.
    std::string hex;
    // Must be unsigned: where char is signed, ff would be -1, and shifting it would index before
    // the table. Here ff gives 15 and 15, so "ff".
    for (unsigned char c : name) {
        static const char* digits = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    // The clip's object in each run, then the undo run's verdict.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"*.avi", "--report", "--json"}, {"*.avi", "TAKE=3", "--dry-run", "--json"},
          {"*.avi", "TAKE=3", "--undo-log=edits.log", "--json"}}) {
        SCOPED_TRACE(args[1]);
        // The order of the runs counts. The report and the dry run leave the clip as built; the
        // last run edits it and writes edits.log, which the undo below needs.
        const std::vector<json> objects = ParseLines(Run(args).out);
        ASSERT_EQ(objects.size(), 2u);
        EXPECT_EQ(objects[0]["file_hex"], hex);
        EXPECT_EQ(objects[0]["file"], shown);
        EXPECT_EQ(objects[0]["messages"][1], "opened: " + shown);
    }
    const std::vector<json> undo = ParseLines(Run({"--undo=edits.log", "--json"}).out);
    ASSERT_EQ(undo.size(), 2u);
    ASSERT_EQ(undo[1]["undo"].size(), 1u) << undo[1];
    // A verdict appears twice, as the clip's own object and in the run object's "undo" list, and
    // both must carry the name in both forms.
    for (const json& verdict : {undo[0], undo[1]["undo"][0]}) {
        EXPECT_EQ(verdict["verdict"], "restored");
        EXPECT_EQ(verdict["file_hex"], hex);
        EXPECT_EQ(verdict["file"], shown);
    }
}

TEST_F(JsonRun, WhatARunPrintsAfterTheWalkIsTheRunObjectsOwn) {
    Put("one.avi", avi::BuildClip({}).bytes);
    const ToolRun run = Run({"one.avi", "--json", "--summary"});
    const std::vector<json> objects = ParseLines(run.out);
    ASSERT_EQ(objects.size(), 2u) << run.out;
    // The clip keeps only the lines printed while it was handled. The report and the summary line
    // come later and belong to the run object.
    EXPECT_EQ(objects[0]["messages"], json::array({"", "opened: " + ExpectedFullName(dir_, "one.avi")}));
    const json& last = objects[1];
    EXPECT_EQ(last["summary"], json::parse(R"({"clips":1,"written":0,"unchanged":1,"skipped":0,"failed":0})"));
    // Guards front() and back(), which are undefined on an empty array.
    ASSERT_GE(last["messages"].size(), 2u);
    EXPECT_EQ(last["messages"].front(), "Current Metadata : ");
    EXPECT_EQ(last["messages"].back(), "1 clips: 0 written, 1 unchanged, 0 skipped, 0 failed");
}

// The report after the walk is of the one clip opened, whatever else the
// pattern matched after it (here a directory), in JSON as in the text.
TEST_F(JsonRun, TheReportAfterTheWalkIsTheTextRunsOwn) {
    Put("aa.avi", avi::BuildClip({}).bytes);
    // Gives the record values of its own, so that an empty report, or one of something other than
    // this clip, cannot pass for the right one.
    ASSERT_EQ(Run({"aa.avi", "TAKE=7", "REEL=R9"}).exitValue, 0);
    fs::create_directory(dir_ / "zz.avi");
    const std::string text = Run({"*.avi"}).out;
    // All text from this heading to the end is what the run object's messages must add up to. The
    // check for npos comes first because substr(npos) would throw.
    const std::size_t report = text.find("Current Metadata : ");
    ASSERT_NE(report, std::string::npos) << text;
    const std::vector<json> objects = ParseLines(Run({"*.avi", "--json"}).out);
    ASSERT_FALSE(objects.empty());
    std::string shown;
    for (const json& line : objects.back()["messages"]) shown += line.get<std::string>() + "\n";
    EXPECT_EQ(shown, text.substr(report));
}

// What became of each clip, as --summary and --strict count it, and why
// where it was not done: a clip that cannot be upgraded is told apart from
// one left as it was.
TEST_F(JsonRun, EachClipCarriesItsOutcomeAndWhyAsTheSummaryCountsIt) {
    // An old clip with a single nonzero byte among the 64 that follow. It is expected to be
    // refused for upgrading, by the dry run as well as by the real one.
    ClipLayout blocked = avi::OldRecordLayout(1000);
    blocked.followingData.assign(64, 0);
    blocked.followingData[50] = 1;
    // Neither this clip nor the next is edited, but they must be told apart: one without the
    // codec's stream is "unchanged" with no reason, while one whose codec stream is not the first
    // is "refused" with a reason.
    ClipLayout foreign;
    foreign.handler = "MJPG";
    ClipLayout soundFirst;
    soundFirst.audio = avi::Audio::Before;
    // Runs before both passes, so the real run starts from the same clips as the dry run. The
    // folder may already be there from the first pass, which create_directories accepts.
    const auto build = [&] {
        Put("a_old.avi", avi::BuildClip(Old()).bytes);
        Put("b_blocked.avi", avi::BuildClip(blocked).bytes);
        Put("c_foreign.avi", avi::BuildClip(foreign).bytes);
        Put("d_sound.avi", avi::BuildClip(soundFirst).bytes);
        fs::create_directories(dir_ / "e_folder.avi");
        fs::permissions(Put("f_protected.avi", avi::BuildClip(Old()).bytes),
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    };
    // The two outcomes differ only for a clip that gets written, which a dry run calls "would
    // write".
    struct Expected {
        const char* name;
        const char* outcome;
        const char* dryOutcome;
        std::string reason;  // empty: null; "error": the clip's error
    };
    // Rows are matched to the objects by index, so they must stand in the order the clips are
    // walked; the prefixes a_ to f_ set that order. A new clip needs its row at the matching
    // place.
    const Expected expected[] = {
        {"a_old.avi", "written", "would write", ""},
        {"b_blocked.avi", "refused", "refused",
         "This file (*.avi) can't be upgraded, please send a sample to Vantric support"},
        {"c_foreign.avi", "unchanged", "unchanged", ""},
        {"d_sound.avi", "refused", "refused", "this codec's stream is not the first stream; not handled"},
        {"e_folder.avi", "skipped", "skipped", "error"},
        {"f_protected.avi", "failed", "failed", "error"},
    };
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "run");
        build();
        std::vector<std::string> args = {"*.avi", "--json", "--strict"};
        if (dryRun) args.push_back("--dry-run");
        const ToolRun run = Run(args);
        // The next build() has to write over this file.
        fs::permissions(dir_ / "f_protected.avi", fs::perms::owner_all);
        const std::vector<json> objects = ParseLines(run.out);
        ASSERT_EQ(objects.size(), std::size(expected) + 1) << run.out;
        std::map<std::string, unsigned> counted;
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            const json& clip = objects[i];
            const Expected& e = expected[i];
            SCOPED_TRACE(e.name);
            EXPECT_EQ(clip["file"], ExpectedFullName(dir_, e.name));
            EXPECT_EQ(clip["outcome"], dryRun ? e.dryOutcome : e.outcome);
            // For these rows the wording is not fixed here; the reason only has to repeat the
            // clip's own error.
            if (e.reason == "error") {
                EXPECT_TRUE(clip["error"].is_string());
                EXPECT_EQ(clip["reason"], clip["error"]);
            } else {
                EXPECT_EQ(clip["reason"], e.reason.empty() ? json(nullptr) : json(e.reason));
            }
            // True for "written" alone, so a dry run's "would write" goes with false.
            EXPECT_EQ(clip["written"], clip["outcome"] == "written");
            const std::string outcome = clip["outcome"];
            // Folds the outcomes into the four counts of the summary: "would write" counts as
            // written and "refused" as skipped. The six clips give 1 written, 1 unchanged, 3
            // skipped (two refused and the folder) and 1 failed, in both passes.
            ++counted[outcome == "would write" ? "written" : outcome == "refused" ? "skipped" : outcome];
        }
        const json& last = objects.back();
        EXPECT_EQ(last["schema_version"], 2);
        for (const char* count : {"written", "unchanged", "skipped", "failed"}) {
            EXPECT_EQ(last["summary"][count], counted[count]) << count;
        }
        // With --strict the failed and skipped clips make the exit value 2, in a dry run too.
        EXPECT_EQ(last["exit"], 2);
        EXPECT_EQ(run.exitValue, 2);
    }
}

// A dry run's changes as values; a stretch of bytes that no field covers
// is named by where it lies, not by a made-up field.
TEST_F(JsonRun, ADryRunListsEachChangeAsFieldFromAndTo) {
    // Half size, so the dry run has to list the size fix beside the two tags asked for.
    ClipLayout current;
    current.width = 960;
    current.height = 540;
    Put("half.avi", avi::BuildClip(current).bytes);
    Put("same.avi", avi::BuildClip({}).bytes);
    const std::vector<json> objects = ParseLines(Run({"*.avi", "TAKE=3", "LOGC=Two", "--dry-run", "--json"}).out);
    ASSERT_EQ(objects.size(), 3u);
    const json& half = objects[0];
    ASSERT_TRUE(half["changes"].is_array()) << half;
    std::map<std::string, json> byField;
    for (const json& change : half["changes"]) {
        ASSERT_TRUE(change["field"].is_string()) << change;
        EXPECT_EQ(change["bytes"], nullptr);
        byField[change["field"]] = change;
    }
    // Both ends of a change are strings, even for a number, and a text value keeps its quotes
    // inside the string, as LOGC shows. The width is the 960 of the clip doubled.
    EXPECT_EQ(byField["TAKE"], json::parse(R"({"field":"TAKE","bytes":null,"from":"0","to":"3"})"));
    EXPECT_EQ(byField["LOGC"]["to"], "\"Two\"");
    EXPECT_EQ(byField["frame width"]["to"], "1920");
    // Its text is the dry run's lines, value for value.
    std::string lines;
    // Rebuilds the text form, for example "  TAKE 0 -> 3", and looks for it as one unbroken block,
    // so the order of the changes is checked as well.
    for (const json& change : half["changes"]) {
        lines += "  " + change["field"].get<std::string>() + " " + change["from"].get<std::string>() + " -> " +
                 change["to"].get<std::string>() + "\n";
    }
    EXPECT_NE(Joined(objects[2]["messages"]).find(lines), std::string::npos) << lines;
    // A clip it would not write has no changes, and a run that is no dry run none either.
    EXPECT_EQ(objects[1]["outcome"], "would write");
    // Looks for the start of an array in the raw output, so a "changes" key holding null is
    // accepted.
    EXPECT_EQ(Run({"same.avi", "--json"}).out.find("\"changes\":["), std::string::npos);
}

// Each verdict where a script looks for it: the clip's own object, and the
// run object's list; "already as it was" apart from "changed since".
TEST_F(JsonRun, AnUndoGivesEachClipAnObjectWithItsVerdict) {
    const avi::Bytes old = avi::BuildClip(Old()).bytes;
    const fs::path clip = Put("clip.avi", old);
    Put("changed.avi", old);
    Put("gone.avi", old);
    for (const char* name : {"clip.avi", "changed.avi", "gone.avi"}) {
        // Each run adds its record to the same log, so edits.log ends up with three: clip.avi,
        // changed.avi, gone.avi.
        ASSERT_EQ(Run({name, "TAKE=3", "--undo-log=edits.log"}).exitValue, 0);
    }
    // Edited again without the log, so the clip no longer matches what its record says was written
    // and the undo must leave it alone.
    ASSERT_EQ(Run({"changed.avi", "TAKE=4"}).exitValue, 0);
    fs::remove(dir_ / "gone.avi");
    const std::string name = ExpectedFullName(dir_, "clip.avi");
    const std::string changed = ExpectedFullName(dir_, "changed.avi");
    const std::string gone = ExpectedFullName(dir_, "gone.avi");
    const std::string goneError = "Could not open " + gone + " for reading (file missing.)";
    struct Case {
        std::vector<std::string> args;
        const char* verdict;
        std::string message;
        bool written;
        const char* summary;
    };
    // The order of the cases matters: the dry run leaves clip.avi edited, the second run restores
    // it, and the third finds it restored. gone.avi fails and changed.avi is skipped each time, so
    // only clip.avi moves between the counts. "would restore" counts as unchanged, unlike "would
    // write" in an editing dry run.
    const Case cases[] = {
        {{"--undo=edits.log", "--dry-run", "--json"}, "would restore", "would restore " + name, false,
         R"({"clips":3,"written":0,"unchanged":1,"skipped":1,"failed":1})"},
        {{"--undo=edits.log", "--json"}, "restored", "restored " + name, true,
         R"({"clips":3,"written":1,"unchanged":0,"skipped":1,"failed":1})"},
        {{"--undo=edits.log", "--json"}, "already as it was", name + " is already as it was", false,
         R"({"clips":3,"written":0,"unchanged":1,"skipped":1,"failed":1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict);
        const ToolRun run = Run(c.args);
        const std::vector<json> objects = ParseLines(run.out);
        ASSERT_EQ(objects.size(), 4u) << run.out;
        // Newest record first, the reverse of the order in which the clips were logged.
        const json expected = json::array({
            {{"file", gone},
             {"verdict", "failed"},
             {"reason", nullptr},
             {"messages", {goneError}},
             {"written", false},
             {"error", goneError}},
            {{"file", changed},
             {"verdict", "left alone"},
             {"reason", "it was changed since it was logged"},
             {"messages", {changed + " was changed since it was logged and was left alone"}},
             {"written", false},
             {"error", nullptr}},
            {{"file", name},
             {"verdict", c.verdict},
             {"reason", nullptr},
             {"messages", {c.message}},
             {"written", c.written},
             {"error", nullptr}},
        });
        const json& last = objects[3];
        for (std::size_t i = 0; i < 3; ++i) {
            // A copy, because file_hex is taken out before comparing. The rest is compared whole,
            // so an extra or missing key fails the test.
            json object = objects[i];
            object.erase("file_hex");
            EXPECT_EQ(object, expected[i]);
            ASSERT_EQ(last["undo"].size(), 3u) << last;
            EXPECT_EQ(last["undo"][i]["file"], expected[i]["file"]);
            EXPECT_EQ(last["undo"][i]["verdict"], expected[i]["verdict"]);
            EXPECT_EQ(last["undo"][i]["message"], expected[i]["messages"][0]);
        }
        EXPECT_EQ(last["summary"], json::parse(c.summary));
        EXPECT_EQ(last["messages"], json::array());
        // The hex is the bytes of "edits.log". The count stays at 3 in each case, so undoing
        // neither adds records to the log nor removes any.
        EXPECT_EQ(last["undo_log"], json::parse(R"({"file":"edits.log","file_hex":"65646974732e6c6f67","usable":true,"records":3,"skipped":[],"warnings":[]})"));
        // What a text run prints, line for line (once more, so only where it writes nothing).
        if (c.written) continue;
        std::string text;
        for (std::size_t i = 0; i < 3; ++i) text += Joined(objects[i]["messages"]);
        std::vector<std::string> textArgs = c.args;
        // Drops --json to get the matching text run, which works only while --json is the last
        // argument of each case.
        textArgs.pop_back();
        EXPECT_EQ(text, Run(textArgs).out);
    }
    EXPECT_EQ(Difference(ReadFile(clip), old), "");
}

TEST_F(JsonRun, AnUndoRunObjectGivesTheLogsSkippedStretches) {
    Put("clip.avi", avi::BuildClip(Old()).bytes);
    ASSERT_EQ(Run({"clip.avi", "TAKE=3", "--undo-log=edits.log"}).exitValue, 0);
    // Taken before the tail is added, so it is also the offset at which the skipped stretch must
    // begin.
    const std::uintmax_t whole = fs::file_size(dir_ / "edits.log");
    avi::Bytes log = ReadFile(dir_ / "edits.log");
    log.resize(log.size() + 10, 'x');  // a record torn by a kill
    WriteFile(dir_ / "edits.log", log);
    std::vector<json> objects = ParseLines(Run({"--undo=edits.log", "--json"}).out);
    ASSERT_EQ(objects.size(), 2u);
    // The whole record ahead of the torn tail is still used.
    EXPECT_EQ(objects[0]["verdict"], "restored");
    EXPECT_EQ(objects[1]["undo_log"]["skipped"], json::array({{{"offset", whole}, {"length", 10}}}));
    EXPECT_EQ(objects[1]["messages"], json::array({"Skipped 10 bytes at offset " + std::to_string(whole) +
                                                   " of the undo log edits.log (not a whole record.)"}));

    // A log that cannot be used has no clip objects.
    objects = ParseLines(Run({"--undo=missing.log", "--json"}).out);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]["undo_log"]["usable"], false);
    EXPECT_EQ(objects[0]["exit"], 2);
}

TEST_F(JsonRun, AnUnknownOptionIsTheRunObjectAloneAndTouchesNothing) {
    const avi::Bytes old = avi::BuildClip(Old()).bytes;
    const fs::path clip = Put("clip.avi", old);
    // --dryrun is one hyphen short of --dry-run. If it were ignored the run would write TAKE=3, so
    // it has to stop before any clip is touched.
    const ToolRun run = Run({"clip.avi", "TAKE=3", "--json", "--dryrun"});
    EXPECT_EQ(run.exitValue, 2);
    const std::vector<json> objects = ParseLines(run.out);
    ASSERT_EQ(objects.size(), 1u) << run.out;
    EXPECT_EQ(objects[0]["run"], true);
    EXPECT_EQ(objects[0]["unknown_option"], "--dryrun");
    EXPECT_EQ(objects[0]["messages"], json::array({"unknown option --dryrun"}));
    EXPECT_EQ(objects[0]["exit"], 2);
    EXPECT_EQ(Difference(ReadFile(clip), old), "");
    // A one-dash word that stops the run is named as typed.
    for (const auto& [args, word] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"clip.avi", "TAKE=3", "--json", "-Report"}, "-Report"},
             {{"clip.avi", "-rx", "TAKE=3", "--json", "--strict"}, "-rx"}}) {
        // The whole word is reported, "-rx" and not just one of its letters, and the exit value is
        // 2 with or without --strict.
        const std::vector<json> refused = ParseLines(Run(args).out);
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0]["unknown_option"], word);
        EXPECT_EQ(refused[0]["exit"], 2);
    }
    EXPECT_EQ(Difference(ReadFile(clip), old), "");
}

}  // namespace
}  // namespace sw::e2e

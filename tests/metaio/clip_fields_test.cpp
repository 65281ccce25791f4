/*
 * Checks how a clip's stored record is read into fields by tag, and how reports about a clip or a
 * run become JSON lines. The record tests fill a TestRecord with known values, change single ones
 * through its view and read the view with ReadClipFields. Overrides come after Fill, so that the
 * filled values do not replace them. The JSON tests put such fields into a ClipReport, write it as
 * one line and parse that line again, so they check what a reader of the output gets. Key order is
 * checked on the raw text instead.
 */
#include "metaio/clip_fields.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "changes/field_changes.h"
#include "metaio/clip_json.h"
#include "metaio_support.h"

namespace sw::metaio {
namespace {

using nlohmann::json;

// An absent field becomes a marker text, so a missing value fails as a readable mismatch and an
// empty optional is never dereferenced.
std::string Cell(const ClipFields& fields, Tag tag) {
    return fields[tag] ? FormatValue(tag, *fields[tag]) : "<absent>";
}

TEST(ClipFields, ReadsEveryTagOfACurrentRecordAsAnExportShowsIt) {
    TestRecord r;
    r.Fill();
    // Without this override the field reads 7, as the JSON test of a full clip expects. The
    // largest 32-bit value has the same bits as -1 and must still print unsigned.
    r.view.set_project_number(4294967295u);  // the text report's -1: here the stored number
    const ClipFields f = ReadClipFields(r.view);
    EXPECT_EQ(f.version, 7u);
    EXPECT_EQ(f.size, 896u);
    const std::pair<Tag, std::string> expected[] = {
        {Tag::TIMC, "01:02:03:04"},
        {Tag::DATE, "2007-01-02"},
        {Tag::TIME, "15:24:05"},
        {Tag::REEL, "A001C002"},
        {Tag::LOGC, "Take two, \"wind\"\nsecond line"},
        {Tag::TAKE, "65535"},
        {Tag::SHOT, "12"},
        {Tag::SCEN, "42"},
        {Tag::CAMR, "255"},
        {Tag::PROJ, "4294967295"},
        {Tag::WBAL, "1 1.245 2.344"},
        {Tag::COLM, "1 0 0 0 0 2 0 0 0 0 1.2 -0.25"},
        {Tag::LCRC, "0xAB12CD34"},
        {Tag::PRCS, "9"},
        {Tag::BFMT, "3"},
    };
    for (const auto& [tag, text] : expected) EXPECT_EQ(Cell(f, tag), text) << TagCode(tag);
}

TEST(ClipFields, ShowsTheSecondGreenOnlyWhenItDiffers) {
    TestRecord r;
    r.Fill();
    // Index 2 of the four stored values is the second green. As filled it equals the first, and
    // the text has three numbers; once it differs, all four appear in stored order.
    r.view.set_white_balance(2, 7.5f);
    EXPECT_EQ(Cell(ReadClipFields(r.view), Tag::WBAL), "1 1.245 7.5 2.344");
    // -0.0f == 0.0f is true, so a comparison of numbers would drop the second green here. The
    // expected four values hold only if the bytes are compared, and the sign has to survive in the
    // text.
    r.view.set_white_balance(2, -0.0f);
    r.view.set_white_balance(1, 0.0f);  // equal as numbers, not as bytes
    EXPECT_EQ(Cell(ReadClipFields(r.view), Tag::WBAL), "1 0 -0.0 2.344");
}

TEST(ClipFields, TextReadsUpToTheWholeFieldWhenItHoldsNoNul) {
    TestRecord r;
    // Letters fill the field to its last byte, A to P for 16 bytes, leaving no terminator. The
    // reader has to stop at the field's width, or it would run on into the next field.
    for (std::size_t i = 0; i < ext_width::timecode; ++i) r.bytes[ext_offset::timecode + i] = 'A' + i;
    EXPECT_EQ(Cell(ReadClipFields(r.view), Tag::TIMC), "ABCDEFGHIJKLMNOP");
}

// Which fields a record has: versions 0 to 3 none from byte 492 on, later
// ones none past their size, and none past the bytes the view holds.
TEST(ClipFields, FieldsLieInsideTheRecordByVersionSizeAndBytesHeld) {
    using enum Tag;
    // The size is what the record claims, held is how many bytes the view covers; either one can
    // be the tighter limit.
    struct Case {
        std::uint32_t version;
        std::uint32_t size;
        std::size_t held;
        std::vector<Tag> present;
    };
    const std::vector<Tag> below492 = {TIMC, REEL, LOGC, COLM};
    const std::vector<Tag> all(ALL_TAGS.begin(), ALL_TAGS.end());
    // A field counts only when it lies wholly inside every limit. With size 487 the log comment,
    // which ends at 488, is one byte short and drops out. Size 896 with 707 bytes held loses PROJ
    // just as size 700 does. A version above 7 or a size beyond the held bytes hides nothing that
    // is really there.
    const Case cases[] = {
        {0, 896, 896, below492},
        {3, 896, 896, below492},
        {2, 492, 896, below492},
        {3, 487, 896, {TIMC, REEL, COLM}},  // the log comment ends at 488
        {3, 100, 896, {COLM}},
        {4, 896, 896, all},
        {5, 620, 896, {TIMC, REEL, LOGC, COLM, WBAL, LCRC, PRCS, TAKE, SHOT}},
        {5, 631, 896, {TIMC, REEL, LOGC, COLM, WBAL, LCRC, PRCS, TAKE, SHOT, SCEN, CAMR, DATE, TIME}},
        {4, 700, 896, {TIMC, REEL, LOGC, COLM, WBAL, LCRC, PRCS, TAKE, SHOT, SCEN, CAMR, DATE, TIME, BFMT}},
        {7, 896, 896, all},
        {8, 2000, 896, all},
        {6, 896, 707, {TIMC, REEL, LOGC, COLM, WBAL, LCRC, PRCS, TAKE, SHOT, SCEN, CAMR, DATE, TIME, BFMT}},
        {7, 0, 896, {}},
        {7, 896, 0, {}},
    };
    for (const Case& c : cases) {
        TestRecord r(c.version, c.size);
        r.Fill();
        // With 0 bytes held not even the version and size can be read, and the result must still
        // be a set of empty fields.
        const CodecExtHeader view = r.Cut(c.held);
        const ClipFields f = ReadClipFields(view);
        for (Tag tag : ALL_TAGS) {
            // Presence is compared for every tag in both directions, so a field that appears too
            // early fails as well as one that is missing.
            const bool expected = std::find(c.present.begin(), c.present.end(), tag) != c.present.end();
            EXPECT_EQ(f[tag].has_value(), expected) << TagCode(tag) << " version " << c.version << " size "
                                                    << c.size << " held " << c.held;
            // The yes-or-no query has to agree with the reader, or a caller would be told of a
            // field that reads as absent.
            EXPECT_EQ(FieldInRecord(view, tag), expected);
        }
    }
}

// Fills r and builds a report with nearly every part set. The error and the not-handled reason
// stay unset, which lets the JSON test see null for both.
ClipReport FullClip(TestRecord& r) {
    r.Fill();
    ClipReport clip;
    // A lone E9 byte is not valid UTF-8, since it would need two continuation bytes after it.
    clip.file = "/clips/day1/take\xE9.avi";
    clip.codec = true;
    clip.record = ReadClipFields(r.view);
    clip.frame.avih = FrameSizes::Pair{1920, 1080};
    // The negative height must reach the JSON with its sign.
    clip.frame.bitmap = FrameSizes::Pair{1920, -1080};
    clip.frame.encoded = FrameSizes::Pair{960, 540};
    // The code is read lowest byte first: 0x41, 0x42, 0x43, 0x44 give "ABCD". The second item
    // states size 4 but carries two bytes, and the JSON shows both facts as they are: size 4,
    // value "0102".
    clip.items = std::vector<FrameItem>{{0x44434241u, 'c', 11, "hello world"}, {0x5a5a5a5au, 'L', 4, "\x01\x02"}};
    clip.messages = SplitLines("\nopened: /clips/day1/take\xE9.avi\nAdded metadata\n");
    clip.written = true;
    clip.structure = StructureCheckReport{"sound", "the edit keeps the chunk tree whole"};
    return clip;
}

TEST(ClipJson, ACurrentClipCarriesEveryKeyAParserReads) {
    TestRecord r;
    ClipReport clip = FullClip(r);
    const std::string line = ClipJsonLine(clip);
    // The only newline is the last character, so output can be read line by line; the one inside
    // the log comment has to be escaped.
    ASSERT_EQ(line.find('\n'), line.size() - 1);
    const json j = json::parse(line);

    EXPECT_EQ(j["file"], "/clips/day1/take\xEF\xBF\xBD.avi");
    EXPECT_EQ(j["file_hex"], "2f636c6970732f646179312f74616b65e92e617669");
    EXPECT_EQ(j["codec"], true);
    EXPECT_TRUE(j["reason"].is_null());
    EXPECT_EQ(j["version"], 7);
    EXPECT_EQ(j["size"], 896);
    EXPECT_EQ(j["TIMC"], "01:02:03:04");
    EXPECT_EQ(j["REEL"], "A001C002");
    EXPECT_EQ(j["LOGC"], "Take two, \"wind\"\nsecond line");
    // A field gets a hex twin only when its text is not valid UTF-8, whereas file_hex is there
    // even for a plain ASCII name.
    EXPECT_FALSE(j.contains("LOGC_hex"));
    EXPECT_EQ(j["TAKE"], 65535);
    EXPECT_EQ(j["SHOT"], 12);
    EXPECT_EQ(j["SCEN"], 42);
    EXPECT_EQ(j["CAMR"], 255);
    EXPECT_EQ(j["PROJ"], 7);
    EXPECT_EQ(j["DATE"], "2007-01-02");
    EXPECT_EQ(j["TIME"], "15:24:05");
    EXPECT_EQ(j["LCRC"], "0xAB12CD34");
    EXPECT_EQ(j["PRCS"], 9);
    EXPECT_EQ(j["BFMT"], 3);
    ASSERT_EQ(j["WBAL"].size(), 3u);
    // The parsed double is narrowed before comparing, because 1.245f and the double 1.245 are
    // different numbers.
    EXPECT_EQ(static_cast<float>(j["WBAL"][1].get<double>()), 1.245f);
    EXPECT_EQ(static_cast<float>(j["WBAL"][2].get<double>()), 2.344f);
    ASSERT_EQ(j["COLM"].size(), 12u);
    EXPECT_EQ(static_cast<float>(j["COLM"][10].get<double>()), 1.2f);
    EXPECT_EQ(j["frame"], json::parse(R"({"avih":{"width":1920,"height":1080},
        "bitmap":{"width":1920,"height":-1080},"encoded":{"width":960,"height":540}})"));
    EXPECT_EQ(j["items"], json::parse(R"([{"code":"ABCD","type":"c","size":11,"value":"68656c6c6f20776f726c64"},
        {"code":"ZZZZ","type":"L","size":4,"value":"0102"}])"));
    EXPECT_EQ(j["messages"], json::parse(R"(["", "opened: /clips/day1/take\ufffd.avi", "Added metadata"])"));
    EXPECT_EQ(j["written"], true);
    EXPECT_TRUE(j["error"].is_null());
    EXPECT_EQ(j["structure"], json::parse(R"({"verdict":"sound","reason":"the edit keeps the chunk tree whole"})"));

    // The keys in the order the schema lists them.
    EXPECT_LT(line.find("\"codec\""), line.find("\"reason\""));
    // A parsed json object sorts its keys, so order can only be seen in the raw line. The
    // structure object has a "reason" of its own, but find returns the first one, which is the
    // clip's.
    EXPECT_LT(line.find("\"reason\""), line.find("\"version\""));
    const std::size_t at = line.find("\"TIMC\"");
    EXPECT_LT(line.find("\"size\""), at);
    EXPECT_LT(at, line.find("\"DATE\""));
    EXPECT_LT(line.find("\"PRCS\""), line.find("\"BFMT\""));
    EXPECT_LT(line.find("\"BFMT\""), line.find("\"frame\""));
    EXPECT_LT(line.find("\"error\""), line.find("\"structure\""));
}

TEST(ClipJson, TextThatIsNotUtf8KeepsItsBytesBesideIt) {
    TestRecord r;
    r.Fill();
    r.view.set_reel_name("Rolle \xC4");
    // JSON has no number for infinity, so this one element becomes a string while its neighbours
    // stay numbers.
    r.view.set_white_balance(0, std::numeric_limits<float>::infinity());
    ClipReport clip;
    clip.file = "a.avi";
    clip.codec = true;
    clip.record = ReadClipFields(r.view);
    const json j = json::parse(ClipJsonLine(clip));
    EXPECT_EQ(j["REEL"], "Rolle \xEF\xBF\xBD");
    EXPECT_EQ(j["REEL_hex"], "526f6c6c6520c4");
    EXPECT_EQ(j["WBAL"][0], "Infinity");
    EXPECT_EQ(j["file_hex"], "612e617669");
}

TEST(ClipJson, AClipWithoutRecordHasNullsWhereNothingWasFound) {
    ClipReport clip;
    clip.file = "other.avi";
    clip.messages = {"", "opened: other.avi"};
    clip.error = "cannot be read";
    // The const matters: on a mutable json, operator[] would insert a missing key as null, and the
    // null checks below would pass for a key never written.
    const json j = json::parse(ClipJsonLine(clip));
    EXPECT_EQ(j["codec"], false);
    EXPECT_TRUE(j["version"].is_null());
    EXPECT_TRUE(j["size"].is_null());
    for (Tag tag : ALL_TAGS) EXPECT_TRUE(j[std::string(TagCode(tag))].is_null()) << TagCode(tag);
    EXPECT_EQ(j["frame"], json::parse(R"({"avih":null,"bitmap":null,"encoded":null})"));
    EXPECT_TRUE(j["items"].is_null());
    EXPECT_EQ(j["written"], false);
    EXPECT_EQ(j["error"], "cannot be read");
    EXPECT_TRUE(j["structure"].is_null());
    EXPECT_TRUE(j["reason"].is_null());

    EXPECT_EQ(j["outcome"], "unchanged");
    EXPECT_TRUE(j["changes"].is_null());

    clip.notHandled = NotHandled::CodecStreamNotFirst;
    EXPECT_EQ(json::parse(ClipJsonLine(clip))["reason"], "this codec's stream is not the first stream; not handled");
}

// A dry run's changes keep their values apart: a field by its name, a
// stretch of bytes by where it lies, a value that is not there as null.
TEST(ClipJson, ChangesAreFieldFromAndToOrAStretchOfBytes) {
    ClipReport clip;
    clip.file = "a.avi";
    clip.outcome = "would write";
    // The third change has no tag, so its field is null and the offset and length identify it; its
    // display name is not written. A missing old value is null, distinct from an empty text.
    clip.changes = std::vector<changes::FieldChange>{
        {"TAKE", Tag::TAKE, "2", "3"},
        {"PROJ", Tag::PROJ, std::nullopt, "0"},
        {"bytes at 120 (4)", std::nullopt, "00000000", "01020304", changes::FieldChange::Bytes{120, 4}},
    };
    const std::string line = ClipJsonLine(clip);
    const json j = json::parse(line);
    EXPECT_EQ(j["outcome"], "would write");
    EXPECT_EQ(j["changes"], json::parse(R"([{"field":"TAKE","bytes":null,"from":"2","to":"3"},
        {"field":"PROJ","bytes":null,"from":null,"to":"0"},
        {"field":null,"bytes":{"offset":120,"length":4},"from":"00000000","to":"01020304"}])"));
    EXPECT_LT(line.find("\"written\""), line.find("\"outcome\""));
    EXPECT_LT(line.find("\"outcome\""), line.find("\"error\""));
    EXPECT_LT(line.find("\"structure\""), line.find("\"changes\""));
}

TEST(ClipJson, AnOldRecordHasNullsForTheFieldsItLacks) {
    // The size covers the whole record, so it is version 3 alone that hides the later fields.
    TestRecord r(3, 896);
    r.Fill();
    ClipReport clip;
    clip.codec = true;
    clip.record = ReadClipFields(r.view);
    // An empty list that is set gives [], while one never set gives null as in the test without a
    // record.
    clip.items = std::vector<FrameItem>{};
    const json j = json::parse(ClipJsonLine(clip));
    EXPECT_EQ(j["version"], 3);
    EXPECT_EQ(j["TIMC"], "01:02:03:04");
    EXPECT_TRUE(j["TAKE"].is_null());
    EXPECT_TRUE(j["WBAL"].is_null());
    EXPECT_EQ(j["items"], json::array());
}

TEST(RunJson, TheClosingObjectHoldsWhatBelongsToTheRun) {
    RunReport run;
    run.summary.clips = 5;
    run.summary.written = 2;
    run.summary.unchanged = 1;
    run.summary.skipped = 1;
    run.summary.failed = 1;
    // FF occurs nowhere in valid UTF-8, so only the hex form can give this name back exactly.
    run.undo = {{"/c/a.avi", "restored", "restored: /c/a.avi"}, {"/c/b\xFF.avi", "left alone", "changed since"}};
    run.messages = {"tags.csv line 9: no clip is named \"x.avi\""};
    run.exitValue = 1;
    const std::string line = RunJsonLine(run);
    ASSERT_EQ(line.find('\n'), line.size() - 1);
    const json j = json::parse(line);
    EXPECT_EQ(j["run"], true);
    EXPECT_EQ(j["summary"], json::parse(R"({"clips":5,"written":2,"unchanged":1,"skipped":1,"failed":1})"));
    EXPECT_TRUE(j["unknown_option"].is_null());
    ASSERT_EQ(j["undo"].size(), 2u);
    EXPECT_EQ(j["undo"][1]["file_hex"], "2f632f62ff2e617669");
    EXPECT_EQ(j["undo"][1]["verdict"], "left alone");
    EXPECT_EQ(j["messages"][0], "tags.csv line 9: no clip is named \"x.avi\"");
    EXPECT_EQ(j["exit"], 1);

    RunReport unknown;
    unknown.unknownOption = "--dryrun";
    unknown.exitValue = 2;
    const json u = json::parse(RunJsonLine(unknown));
    EXPECT_EQ(u["unknown_option"], "--dryrun");
    // A run without undo entries still writes an empty array, so a reader can loop over it without
    // a null check.
    EXPECT_EQ(u["undo"], json::array());
}

// A newline ends a line and does not start another: "\n" is one empty line, "" is none, and a last
// line without a newline is kept.
TEST(SplitLines, GivesTheTextBackLineByLine) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {}},
        {"\n", {""}},
        {"\nopened: a\nUpgraded\n", {"", "opened: a", "Upgraded"}},
        {"no end", {"no end"}},
    };
    for (const auto& [text, lines] : cases) EXPECT_EQ(SplitLines(text), lines) << text;
}

}  // namespace
}  // namespace sw::metaio

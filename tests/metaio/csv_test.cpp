/*
 * Walks clip records out to CSV and back: fields are read from a TestRecord, written as a header
 * and row lines, parsed into a tag table, planned against a clip and, in some tests, applied to
 * it. Byte decoding, table parsing and the reader beneath it also have tests of their own. No test
 * shares state with another. Within one, a row has to be parsed before it is planned, and the
 * fields have to be read again after a plan is applied to see what was stored. Faults are mostly
 * compared as whole messages, so wording and line numbers are pinned too.
 */
#include "metaio/csv.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "events/event.h"
#include "metaio/tag_table.h"
#include "metaio_support.h"

namespace sw::metaio {
namespace {

TEST(CsvCell, QuotesOnlyWhatWouldNotSurviveBetweenCommas) {
    // Comma and semicolon are both quoted, though one file uses one of them as its separator: the
    // cell is formed without knowing which. A blank at either end is quoted as well, while one
    // between words is not. A quote is doubled inside the added pair, so say "hi" grows by four
    // characters.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"A001", "A001"},
        {"1 1.245 2.344", "1 1.245 2.344"},
        {"a,b", "\"a,b\""},
        {"a;b", "\"a;b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rlf", "\"cr\rlf\""},
        {" lead", "\" lead\""},
        {"trail ", "\"trail \""},
        {"in side", "in side"},
        {"caf\xE9", "caf\xE9"},  // bytes as stored
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CsvCell(in), out) << in;
}

TEST(CsvExport, HeaderAndRowsAsASpreadsheetOrScriptReadsThem) {
    // The order of the columns is part of the contract: the row lines below list their cells in
    // this same order, and plans later in the file list their stores in it.
    EXPECT_EQ(CsvHeaderLine(), "file,version,TIMC,DATE,TIME,REEL,LOGC,TAKE,SHOT,SCEN,CAMR,PROJ,WBAL,COLM,LCRC,PRCS,BFMT\n");
    TestRecord r;
    r.Fill();
    EXPECT_EQ(CsvRowLine("/clips/a,1.avi", ReadClipFields(r.view)),
              "\"/clips/a,1.avi\",7,01:02:03:04,2007-01-02,15:24:05,A001C002,"
              "\"Take two, \"\"wind\"\"\nsecond line\",65535,12,42,255,7,1 1.245 2.344,"
              "1 0 0 0 0 2 0 0 0 0 1.2 -0.25,0xAB12CD34,9,3\n");
    // Fill wrote every field here as well, so the empty cells come from version 3 and not from
    // missing data. DATE, TIME, TAKE to WBAL, LCRC, PRCS and BFMT stay empty; TIMC, REEL, LOGC and
    // COLM are still shown.
    TestRecord old(3, 896);
    old.Fill();
    EXPECT_EQ(CsvRowLine("old.avi", ReadClipFields(old.view)),
              "old.avi,3,01:02:03:04,,,A001C002,\"Take two, \"\"wind\"\"\nsecond line\",,,,,,,"
              "1 0 0 0 0 2 0 0 0 0 1.2 -0.25,,,\n");
    // A clip without fields still gets a full row: 17 columns, so 16 separators after the name.
    EXPECT_EQ(CsvRowLine("other.avi"), "other.avi,,,,,,,,,,,,,,,,\n");

    // For a spreadsheet: the mark before the header, CRLF after each row
    // (a cell keeps its own line break), the separator asked for.
    const CsvLayout semicolons = SpreadsheetCsvLayout(';');
    EXPECT_EQ(CsvHeaderLine(semicolons),
              "\xEF\xBB\xBF" "file;version;TIMC;DATE;TIME;REEL;LOGC;TAKE;SHOT;SCEN;CAMR;PROJ;WBAL;COLM;LCRC;PRCS;BFMT\r\n");
    EXPECT_EQ(CsvRowLine("/clips/a,1.avi", ReadClipFields(r.view), semicolons),
              "\"/clips/a,1.avi\";7;01:02:03:04;2007-01-02;15:24:05;A001C002;"
              "\"Take two, \"\"wind\"\"\nsecond line\";65535;12;42;255;7;1 1.245 2.344;"
              "1 0 0 0 0 2 0 0 0 0 1.2 -0.25;0xAB12CD34;9;3\r\n");
    EXPECT_EQ(CsvRowLine("other.avi", semicolons), "other.avi;;;;;;;;;;;;;;;;\r\n");
    // The insert puts a CR in front of the final LF of the plain header, so with a comma asked
    // for, the spreadsheet layout differs from the default by the mark and the line end alone.
    EXPECT_EQ(CsvHeaderLine(SpreadsheetCsvLayout(',')), "\xEF\xBB\xBF" + CsvHeaderLine().insert(CsvHeaderLine().size() - 1, "\r"));
}

// The export stays UTF-8 whatever the record and the name hold, and says
// beside it which clip and field it could not show as they are.
TEST(CsvExport, BytesThatAreNotUtf8AreShownAsReplacementCharactersAndNamed) {
    TestRecord r;
    r.Fill();
    // Two bad bytes side by side, to show that each becomes a replacement character of its own and
    // the run is not folded into one. The comment set next is valid UTF-8 and has to pass through
    // unchanged, without a note.
    r.view.set_reel_name("Caf\xE9\xE8");
    r.view.set_log_comment("ok \xC3\xA9");
    const ClipFields fields = ReadClipFields(r.view);
    const std::string line = CsvRowLine("/c/\xFF.avi", fields);
    EXPECT_NE(line.find("/c/\xEF\xBF\xBD.avi,7,"), std::string::npos) << line;
    EXPECT_NE(line.find(",Caf\xEF\xBF\xBD\xEF\xBF\xBD,"), std::string::npos) << line;
    EXPECT_NE(line.find(",ok \xC3\xA9,"), std::string::npos) << line;
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(CsvRowLine("/c/\xFF.avi").rfind("/c/\xEF\xBF\xBD.avi,", 0), 0u);

    // The note on the name comes first, then those on fields. Both show the name in its replaced
    // form, so the messages themselves stay UTF-8.
    const std::vector<events::Event> notes = CsvRowNotes("/c/\xFF.avi", &fields);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(events::Text(notes[0]),
              "/c/\xEF\xBF\xBD.avi: the file name is not UTF-8: the export shows each byte that is not as U+FFFD, "
              "and a tags file cannot name the clip by it\n");
    EXPECT_EQ(events::Text(notes[1]),
              "/c/\xEF\xBF\xBD.avi: REEL is not UTF-8: the export shows each byte that is not as U+FFFD, "
              "and the cell, taken back unchanged, stores nothing\n");
    // With null for the fields, the name is all there is to check.
    EXPECT_TRUE(CsvRowNotes("/c/a.avi", nullptr).empty());
    TestRecord clean;
    clean.Fill();
    const ClipFields cleanFields = ReadClipFields(clean.view);
    EXPECT_TRUE(CsvRowNotes("/c/a.avi", &cleanFields).empty());
}

// A tags file as programs save it: UTF-8 with or without a byte-order mark,
// UTF-16 with one, or a code page the user names; anything else is refused
// where it first goes wrong.
TEST(DecodeCsvFile, ReadsWhatTheMarkOrTheNamedCodePageSays) {
    struct Case {
        std::string bytes;
        Charset charset;
        std::string text;
    };
    using enum Charset;
    // The UTF-16 inputs give their length because they hold zero bytes, which would end a plain
    // literal early. In the first, 3D D8 00 DE are the units D83D and DE00, which join to U+1F600,
    // in UTF-8 F0 9F 98 80. Byte 0x80 tells the two code pages apart: the euro sign in
    // windows-1252, the control character U+0080 in Latin-1.
    const Case cases[] = {
        {"file,REEL\na,Caf\xC3\xA9\n", Utf8, "file,REEL\na,Caf\xC3\xA9\n"},
        {"\xEF\xBB\xBF" "a,\xC3\xA9", Utf8, "a,\xC3\xA9"},
        {"\xEF\xBB\xBF" "a,\xC3\xA9", Windows1252, "a,\xC3\xA9"},  // the mark is taken first
        {std::string("\xFF\xFE" "a\0,\0\xE9\0\x3D\xD8\x00\xDE\n\0", 14), Utf8,
         "a,\xC3\xA9\xF0\x9F\x98\x80\n"},  // UTF-16LE, a pair of surrogates
        {std::string("\xFE\xFF\0a\0,\x65\xE5", 8), Latin1, "a,\xE6\x97\xA5"},  // UTF-16BE
        {"Caf\xE9 \x80\x9F \xDF", Windows1252, "Caf\xC3\xA9 \xE2\x82\xAC\xC5\xB8 \xC3\x9F"},
        {"Caf\xE9 \x80", Latin1, "Caf\xC3\xA9 \xC2\x80"},
        {"plain ASCII", Windows1252, "plain ASCII"},
        {"", Utf8, ""},
    };
    for (const Case& c : cases) {
        const CsvText decoded = DecodeCsvFile(c.bytes, c.charset);
        // The message after << is evaluated on failure alone, so the problem is not dereferenced
        // when there is none.
        EXPECT_FALSE(decoded.problem) << c.bytes << ": " << decoded.problem->text;
        EXPECT_EQ(decoded.text, c.text) << c.bytes;
    }
}

TEST(DecodeCsvFile, RefusesAtTheLineAndColumnOfTheFirstBadByte) {
    struct Case {
        std::string bytes;
        Charset charset;
        unsigned line;
        unsigned column;
        std::string text;
    };
    using enum Charset;
    const std::string hint =
        " is not UTF-8: name the character set the file was saved in, --csv-charset=windows-1252 or "
        "--csv-charset=latin1, or save it as UTF-8";
    const Case cases[] = {
        {"file,REEL\r\na.avi,Caf\xE9\r\n", Utf8, 2, 10, "byte 0xE9" + hint},
        // lines as the reader counts them, inside quotes too; columns in characters
        {"file,LOGC\na,\"one\rtwo \xC3\xBC\xC3\xBC\x80\"", Utf8, 3, 7, "byte 0x80" + hint},
        {"\xEF\xBB\xBF" "a\n\xC3", Utf8, 2, 1, "byte 0xC3" + hint},
        {"a,\x81", Windows1252, 1, 3, "byte 0x81 stands for no character in windows-1252"},
        {"file\nCaf\xC3\xA9", Windows1252, 2, 4,
         "the file reads as UTF-8 here, so it was not saved in the character set --csv-charset names: leave that "
         "option out"},
        {std::string("\xFF\xFE" "a\0\n\0b\0\x00\xDC", 10), Utf8, 2, 2, "not UTF-16: half of a surrogate pair"},
        {std::string("\xFF\xFE" "a\0b", 5), Utf8, 1, 2, "not UTF-16: the file ends in half a character"},
    };
    for (const Case& c : cases) {
        const CsvText decoded = DecodeCsvFile(c.bytes, c.charset);
        // Has to be an ASSERT, since the lines below dereference the problem.
        ASSERT_TRUE(decoded.problem) << c.bytes;
        EXPECT_EQ(decoded.problem->line, c.line) << c.bytes;
        EXPECT_EQ(decoded.problem->column, c.column) << c.bytes;
        EXPECT_EQ(decoded.problem->text, c.text) << c.bytes;
        // A refused file yields no text at all, not even the part before the bad byte.
        EXPECT_TRUE(decoded.text.empty());
    }
    EXPECT_EQ(DescribeProblem("t.csv", {2, 2, "byte 0xE9", 10}), "t.csv line 2, column 10: byte 0xE9\n");
}

TEST(CharsetFromName, TakesTheNamesProgramsGive) {
    EXPECT_EQ(CharsetFromName("UTF-8"), Charset::Utf8);
    EXPECT_EQ(CharsetFromName("windows-1252"), Charset::Windows1252);
    EXPECT_EQ(CharsetFromName("CP1252"), Charset::Windows1252);
    EXPECT_EQ(CharsetFromName("latin1"), Charset::Latin1);
    EXPECT_EQ(CharsetFromName("ISO-8859-1"), Charset::Latin1);
    // A near relative of Latin-1 is refused instead of being read as it, because the two give some
    // bytes different characters. An empty name does not fall back to a default either.
    EXPECT_FALSE(CharsetFromName("iso-8859-15"));
    EXPECT_FALSE(CharsetFromName(""));
}

// Records that hold what no cell could set, and text a CSV must quote.
void Awkward(TestRecord& r, int which) {
    // Each case starts from a fully filled record, so the fields it leaves alone hold ordinary
    // values; case 0 is that plain record.
    r.Fill();
    switch (which) {
        case 0: break;
        case 1:
            // Both separators, quotes, blanks at both ends and a CRLF as well as a bare CR in one
            // text, so that losing any one of them on the way would show up as a change.
            r.view.set_log_comment(" semi;colon, comma \"quote\"\r\nCRLF\rCR ");
            r.view.set_reel_name("Rolle \xC4\xFF");
            r.view.set_take_number(0);
            r.view.set_shot_month(13);
            break;
        case 2:
            // Digits up to the last byte of the field leave no terminating zero, so its width is
            // all that can end the text.
            for (std::size_t i = 0; i < ext_width::timecode; ++i) r.bytes[ext_offset::timecode + i] = '0' + i % 10;
            r.view.set_color_matrix(3, std::numeric_limits<float>::quiet_NaN());
            r.view.set_color_matrix(4, -std::numeric_limits<float>::infinity());
            r.view.set_white_balance(2, 0.0f);
            // Above 2147483647, so a trip through a signed 32-bit number would change it.
            r.view.set_project_number(4000000000u);
            break;
    }
}

// An export read back as a tags file changes nothing in the clips it came
// from, even where their records hold values no cell could set.
TEST(CsvRoundTrip, AnUnchangedExportPlansNothing) {
    // Everything is repeated for each layout: the mark, the separator and the row ends must not
    // turn into edits.
    for (const CsvLayout& layout : {CsvLayout{}, SpreadsheetCsvLayout(','), SpreadsheetCsvLayout(';')}) {
        SCOPED_TRACE(std::string(1, layout.separator) + (layout.crlf ? " CRLF" : " LF"));
        TestRecord records[3];
        TestRecord old(3, 896);
        std::string csv = CsvHeaderLine(layout);
        for (int i = 0; i < 3; ++i) {
            Awkward(records[i], i);
            csv += CsvRowLine("/clips/take " + std::to_string(i) + ",x.avi", ReadClipFields(records[i].view), layout);
        }
        old.Fill();
        csv += CsvRowLine("/clips/old.avi", ReadClipFields(old.view), layout);
        csv += CsvRowLine("/clips/other.avi", layout);

        TagTable table;
        // The text goes to the parser without DecodeCsvFile, so in the spreadsheet layouts the
        // parser has to pass over the byte-order mark itself.
        ASSERT_EQ(ReadTagTable(csv, table).size(), 0u);
        // Three awkward records, the version 3 one and the clip without fields: even a row with
        // nothing but a name is kept.
        ASSERT_EQ(table.rows.size(), 5u);
        for (int i = 0; i < 3; ++i) {
            const TagRow& row = table.rows[i];
            EXPECT_EQ(row.file, "/clips/take " + std::to_string(i) + ",x.avi");
            const ClipFields fields = ReadClipFields(records[i].view);
            for (Tag tag : ALL_TAGS) {
                // An absent cell becomes a text that no field exports, so a value lost in parsing
                // cannot pass as equal.
                EXPECT_EQ(row.cells[Index(tag)].value_or("<empty>"), CsvValue(tag, *fields[tag])) << TagCode(tag);
            }
            // PlanRow has to see that a cell merely repeats what the export shows. For the reel
            // name with bad bytes the cell holds replacement characters, and storing those would
            // destroy the original bytes.
            const RowPlan plan = PlanRow(row, fields);
            EXPECT_TRUE(plan.stores.empty()) << "row " << i << " would set " << TagCode(plan.stores[0].tag);
            EXPECT_TRUE(plan.problems.empty()) << plan.problems[0].text;
        }
        // Fields that version 3 lacks were exported as empty cells, and an empty cell sets
        // nothing.
        EXPECT_TRUE(PlanRow(table.rows[3], ReadClipFields(old.view)).stores.empty());
        EXPECT_FALSE(table.rows[3].cells[Index(Tag::TAKE)]);
        EXPECT_EQ(table.rows[4].file, "/clips/other.avi");
    }
}

TEST(CsvRoundTrip, AnEditedExportSetsTheEditedCellsOnly) {
    TestRecord r;
    r.Fill();
    TagTable table;
    const std::string csv = CsvHeaderLine() + CsvRowLine("a.avi", ReadClipFields(r.view));
    ASSERT_EQ(ReadTagTable(csv, table).size(), 0u);
    TagRow row = table.rows[0];
    // The cells are changed in the parsed row, so this covers planning and applying, not the
    // quoting of edited text. The date uses slashes where the export writes dashes, and is
    // accepted.
    row.cells[Index(Tag::TAKE)] = "4";
    row.cells[Index(Tag::LOGC)] = "Take four; windy, \"very\"";
    row.cells[Index(Tag::DATE)] = "2026/12/22";

    // A copy of the bytes, needed because ApplyPlan writes into the record through its view.
    const auto before = r.bytes;
    const RowPlan plan = PlanRow(row, ReadClipFields(r.view));
    ASSERT_TRUE(plan.problems.empty());
    ASSERT_EQ(plan.stores.size(), 3u);
    EXPECT_EQ(plan.stores[0].tag, Tag::DATE);  // column order
    const ApplyOutcome applied = ApplyPlan(r.view, plan);
    EXPECT_TRUE(applied.changed);
    EXPECT_TRUE(applied.outside.empty());
    EXPECT_EQ(r.view.take_number(), 4);
    EXPECT_EQ(r.view.log_comment(), "Take four; windy, \"very\"");
    EXPECT_EQ(r.view.shot_year(), 2026);
    EXPECT_EQ(r.view.shot_day(), 22);
    EXPECT_EQ(r.view.reel_name(), "A001C002");
    EXPECT_NE(r.bytes, before);
    // Imported once more, the same file sets nothing.
    EXPECT_TRUE(PlanRow(row, ReadClipFields(r.view)).stores.empty());
}

// A row of the export copied onto another clip stores what the first clip
// holds, the values the export writes for unset fields included. (An empty
// text is an empty cell, which sets nothing.)
TEST(CsvRoundTrip, ARowCopiedOntoAnotherClipStoresTheSameBytes) {
    TestRecord filled;
    filled.Fill();
    filled.view.set_log_comment("two\r\nlines, \"quoted\"; \xC3\xA9");
    TestRecord unset;
    // Zeroes the record from the color matrix to its end, in place of the 0xEE background, so the
    // fields there read as unset. Size and version are set afterwards, so that it still counts as
    // a version 7 record whatever the loop cleared.
    for (std::size_t i = 0; i < unset.bytes.size(); ++i) {
        if (i >= ext_offset::color_matrix) unset.bytes[i] = 0;
    }
    unset.view.set_size(CURRENT_EXT_HEADER_SIZE);
    unset.view.set_version(7);
    // Pointers, because a TestRecord cannot be copied: its view refers to its own bytes.
    for (TestRecord* source : {&filled, &unset}) {
        const ClipFields from = ReadClipFields(source->view);
        TagTable table;
        ASSERT_TRUE(ReadTagTable(CsvHeaderLine() + CsvRowLine("a.avi", from), table).empty());
        TestRecord target;
        // The target starts with different values in several fields, so that they can match the
        // source at the end only if the plan really stored them.
        target.Fill();
        target.view.set_take_number(9);
        target.view.set_reel_name("other");
        target.view.set_shot_hour(1);
        for (std::size_t i = 0; i < 4; ++i) target.view.set_white_balance(i, 1.5f + static_cast<float>(i));
        const RowPlan plan = PlanRow(table.rows[0], ReadClipFields(target.view));
        ASSERT_TRUE(plan.problems.empty()) << plan.problems[0].text;
        ApplyPlan(target.view, plan);
        const ClipFields to = ReadClipFields(target.view);
        for (Tag tag : ALL_TAGS) {
            // An unset text was exported as an empty cell, so the target rightly keeps its own,
            // such as the reel name "other". Unset values of other kinds do have a cell and have
            // to arrive.
            if (fields::IsUnset(*from[tag]) && fields::Row(tag).layout.kind == fields::Kind::Text) continue;
            EXPECT_TRUE(SameBits(*to[tag], *from[tag])) << TagCode(tag) << " " << CsvValue(tag, *to[tag]);
        }
    }
}

TEST(CsvRoundTrip, ARefusedCellIsReportedOnTheLineItBeginsOn) {
    TestRecord r;
    r.Fill();
    const std::string csv =
        "file,LOGC,TAKE,CAMR\n"
        "a.avi,\"two\nlines\",3.5,256\n";
    TagTable table;
    ASSERT_EQ(ReadTagTable(csv, table).size(), 0u);
    const RowPlan plan = PlanRow(table.rows[0], ReadClipFields(r.view));
    ASSERT_EQ(plan.problems.size(), 2u);
    EXPECT_EQ(DescribeProblem("t.csv", plan.problems[0]), "t.csv line 3 (row 2): TAKE \"3.5\": not a whole number\n");
    EXPECT_EQ(DescribeProblem("t.csv", plan.problems[1]), "t.csv line 3 (row 2): CAMR \"256\": not within 1 to 255\n");
    // A refused cell does not hold back the good ones: the plan still carries the LOGC store, and
    // a caller has to look at the problems before applying it.
    ASSERT_EQ(plan.stores.size(), 1u);
    EXPECT_EQ(plan.stores[0].tag, Tag::LOGC);
    EXPECT_EQ(plan.stores[0].line, 2u);
}

// What a spreadsheet saves in a locale with a decimal comma: a byte-order
// mark, semicolons, CRLF, quoted cells holding the separator, commas and
// newlines, columns in its own order and case, a stray empty column.
TEST(TagTable, ReadsASpreadsheetsFile) {
    const std::string csv =
        "\xEF\xBB\xBF" "File;Version;take;LOGC;WBAL;REEL;\r\n"
        "day1/a.avi;7;3;\"Wind; gusts, \"\"strong\"\"\r\nsecond line\";1 1.5 2;;\r\n"
        "\r\n"
        ";;;;;;\r\n"
        "b.avi;;12;plain;;\"A;01\"\r\n";
    TagTable table;
    const auto problems = ReadTagTable(csv, table);
    ASSERT_TRUE(problems.empty()) << problems[0].text;
    ASSERT_EQ(table.rows.size(), 2u);
    const TagRow& a = table.rows[0];
    EXPECT_EQ(a.file, "day1/a.avi");
    EXPECT_EQ(a.line, 2u);
    EXPECT_EQ(a.cells[Index(Tag::TAKE)], "3");
    EXPECT_EQ(a.cells[Index(Tag::LOGC)], "Wind; gusts, \"strong\"\r\nsecond line");
    EXPECT_EQ(a.cells[Index(Tag::WBAL)], "1 1.5 2");
    // An empty cell is held as no value rather than as an empty text, which is what lets planning
    // leave the field alone.
    EXPECT_FALSE(a.cells[Index(Tag::REEL)]);
    // Lines are kept for each cell, since this one begins a line after its row does.
    EXPECT_EQ(a.cellLines[Index(Tag::WBAL)], 3u);
    const TagRow& b = table.rows[1];
    EXPECT_EQ(b.file, "b.avi");
    EXPECT_EQ(b.line, 6u);
    EXPECT_EQ(b.row, 5u);
    EXPECT_EQ(b.cells[Index(Tag::REEL)], "A;01");
    EXPECT_EQ(b.cells[Index(Tag::LOGC)], "plain");
}

TEST(TagTable, LineEndsOfEveryKindReadAlike) {
    const std::string lf = "file,TAKE\na.avi,1\n\"b\nc.avi\",2\nd.avi,3";
    for (const std::string& end : {std::string("\n"), std::string("\r\n"), std::string("\r")}) {
        std::string text = lf;
        // Stepping on by the length of the new line end skips what was just inserted. Otherwise
        // the LF of a CRLF would be found and replaced again without end.
        for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += end.size()) {
            text.replace(at, 1, end);
        }
        TagTable table;
        ASSERT_TRUE(ReadTagTable(text, table).empty());
        ASSERT_EQ(table.rows.size(), 3u);
        EXPECT_EQ(table.rows[1].file, "b" + end + "c.avi");
        EXPECT_EQ(table.rows[2].line, 5u);
        EXPECT_EQ(table.rows[2].cells[Index(Tag::TAKE)], "3");
    }
}

TEST(TagTable, EveryFaultIsReportedWithItsLineAndNothingIsUsable) {
    struct Case {
        std::string csv;
        // An empty list means the text is accepted.
        std::vector<std::string> problems;
    };
    // The limits are tried on both sides. Two names and 1022 commas make 1024 columns, which pass;
    // one comma more is refused. The cell limit counts bytes after unquoting: 2 * 262144 quotes
    // stand for 262144, and the line break before them makes 262145, one too many. An extra cell
    // is a fault when it holds something, so "b.avi,2,3" is reported and "c.avi,3," is not. An
    // unclosed quote is reported where it opens, not at the end of the file.
    const Case cases[] = {
        {"", {"t.csv line 1: no header row\n"}},
        {"\n\n", {"t.csv line 1: no header row\n"}},
        {"TAKE,REEL\na,1\n", {"t.csv line 1: no column \"file\"\n"}},
        {"file,TAKES,reel,Take,take\n",
         {"t.csv line 1: unknown column \"TAKES\"\n", "t.csv line 1: column \"TAKE\" twice\n"}},
        {"file,FILE\n", {"t.csv line 1: column \"file\" twice\n"}},
        {"file,TAKE\na.avi,1\nb.avi,2,3\nc.avi,3,\n",
         {"t.csv line 3: more cells than the header has columns\n"}},
        {"file,TAKE,,LOGC\na.avi,1,x,y\n", {"t.csv line 2: a value in a column without a name\n"}},
        {"file,TAKE\n,1\n", {"t.csv line 2: no file name\n"}},
        {"file,LOGC\na.avi,\"open\n\nb.avi,x\n", {"t.csv line 2: a quote opened on this line is never closed\n"}},
        {"file,LOGC\na.avi,say \"hi\"\n", {"t.csv line 2: a quote inside a cell that does not begin with one\n"}},
        {"file,LOGC\na.avi,\"x\ny\"z\n", {"t.csv line 3 (row 2): something other than a separator after a closing quote\n"}},
        {"file,LOGC\na.avi,\"a\nb\nc\"\n,x\n", {"t.csv line 5 (row 3): no file name\n"}},
        // What no export holds: a crafted header or cell would cost memory many times its bytes.
        {"file,TAKE" + std::string(1022, ','), {}},
        {"file,TAKE" + std::string(1023, ',') + "\na.avi,1\n",
         {"t.csv line 1: more than 1024 columns, far more than the tags need\n"}},
        {"file,TAKE\na.avi,1" + std::string(1 << 20, ',') + "x\n",
         {"t.csv line 2: more cells than the header has columns\n"}},
        {"file,LOGC\na.avi,x\nb.avi," + std::string((256 << 10) + 1, 'x') + "\n",
         {"t.csv line 3: a cell longer than 256 KiB\n"}},
        {"file,LOGC\na.avi,\"\n" + std::string(2 * (256 << 10), '"') + "\"\n",
         {"t.csv line 2: a cell longer than 256 KiB\n"}},
    };
    for (const Case& c : cases) {
        TagTable table;
        // A leftover row goes in first, so the check at the end proves that the parser empties the
        // table and does not merely add nothing.
        table.rows.resize(1);
        std::vector<std::string> described;
        for (const TableProblem& p : ReadTagTable(c.csv, table)) described.push_back(DescribeProblem("t.csv", p));
        EXPECT_EQ(described, c.problems) << c.csv;
        EXPECT_TRUE(table.rows.empty()) << c.csv;
    }
}

// What a data frame and other tools save: the row numbers in a column
// without a name, `SourceFile` for the name, empty columns and rows after
// the table.
TEST(TagTable, ReadsWhatDataFramesAndOtherToolsSave) {
    // The column without a name is tolerated because its values are whole numbers. "A" or "1.5" in
    // the same place is refused below, since it could be data whose heading was lost.
    const std::string csv =
        ",SourceFile,version,TAKE,,\n"
        "0,a.avi,7.0,3.0,,\n"
        "1,b.avi,,,,\n"
        ",,,,,\n"
        "\n";
    TagTable table;
    const auto problems = ReadTagTable(csv, table);
    ASSERT_TRUE(problems.empty()) << problems[0].text;
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0].file, "a.avi");
    // The parser keeps the cell as written; reading 3.0 as a whole number is left to planning.
    EXPECT_EQ(table.rows[0].cells[Index(Tag::TAKE)], "3.0");
    EXPECT_EQ(table.rows[1].file, "b.avi");

    const std::pair<std::string, std::string> refused[] = {
        {"file,SourceFile\n", "t.csv line 1: columns \"file\" and \"SourceFile\" both name the clip\n"},
        {"sourcefile,SOURCEFILE\n", "t.csv line 1: column \"SourceFile\" twice\n"},
        {",file,TAKE\n0,a.avi,1\nA,b.avi,2\n", "t.csv line 3: a value in a column without a name\n"},
        {",file,TAKE\n1.5,a.avi,1\n", "t.csv line 2: a value in a column without a name\n"},
    };
    for (const auto& [text, problem] : refused) {
        TagTable t;
        const auto found = ReadTagTable(text, t);
        ASSERT_EQ(found.size(), 1u) << text;
        EXPECT_EQ(DescribeProblem("t.csv", found[0]), problem);
    }
}

// A row's cells planned against the clip: a date saved with the row's own
// time, and cells that differ from the clip only as the file's code page
// made them differ, set nothing they should not.
TEST(CsvRoundTrip, ADateCarriesTheRowsTimeAndACodePagesMarksAreNoChange) {
    TestRecord r;
    r.Fill();  // 15:24:05
    r.view.set_reel_name("Caf\xC3\xA9 \xE6\x97\xA5");
    const ClipFields fields = ReadClipFields(r.view);
    // Planning does not write to the record, so every call below is measured against the same
    // clip. The fallback to an empty plan keeps a failed read from indexing a row that is not
    // there.
    const auto plan = [&](const std::string& csv, Charset charset = Charset::Utf8) {
        TagTable table;
        EXPECT_TRUE(ReadTagTable(csv, table).empty()) << csv;
        return table.rows.empty() ? RowPlan{} : PlanRow(table.rows[0], fields, charset);
    };
    // The clip's time, where the row has no TIME of its own.
    RowPlan p = plan("file,DATE\na.avi,2025-03-01 15:24:05\n");
    ASSERT_TRUE(p.problems.empty()) << p.problems[0].text;
    ASSERT_EQ(p.stores.size(), 1u);
    EXPECT_EQ(FormatValue(Tag::DATE, p.stores[0].value), "2025-03-01");
    // The row's TIME, changed beside it, in a form of its own.
    p = plan("file,DATE,TIME\na.avi,2025-03-01 09:14:00,9:14:00 AM\n");
    EXPECT_TRUE(p.problems.empty()) << p.problems[0].text;
    // One store each for DATE and TIME: 9:14:00 AM and the 09:14:00 within the date are the same
    // time, so they agree.
    EXPECT_EQ(p.stores.size(), 2u);
    // Neither, nor midnight.
    p = plan("file,DATE,TIME\na.avi,2025-03-01 15:24:05,09:14:00\n");
    // 15:24:05 is the clip's time, but a TIME cell in the row takes its place, and that says
    // 09:14:00.
    ASSERT_EQ(p.problems.size(), 1u);
    EXPECT_NE(p.problems[0].text.find("write the date alone"), std::string::npos);
    // Unchanged, as a program that saves in windows-1252 gives it back.
    p = plan("file,REEL,TAKE\na.avi,Caf\xC3\xA9 ?,65535.0\n", Charset::Windows1252);
    // Windows-1252 has the accented letter but not the last character of the reel name, which such
    // a program saves as "?". With that code page named, the cell counts as unchanged. The take
    // 65535.0 equals the stored 65535.
    EXPECT_TRUE(p.stores.empty());
    EXPECT_TRUE(p.problems.empty());
    // Read as UTF-8, the same "?" is an edit.
    p = plan("file,REEL\na.avi,Caf\xC3\xA9 ?\n");
    EXPECT_EQ(p.stores.size(), 1u);
}

// Past the cells it keeps, the reader still reads every cell (its faults
// count) and tells where the first one that is not empty begins.
TEST(CsvReader, CellsPastThoseKeptAreReadNotKept) {
    struct Case {
        std::string text;
        std::vector<std::string> kept;
        std::size_t dropped;
        unsigned droppedFilledLine;
    };
    const Case cases[] = {
        {"a,b,,\"\"\n", {"a", "b"}, 2, 0},
        {"a,b,,\"x\ny\",z\n", {"a", "b"}, 3, 1},
        {"a,,,\n,,\"\n\",q\n", {"a", ""}, 2, 0},  // a later record starts afresh: its third cell begins on line 2
        {"a\n", {"a"}, 0, 0},
    };
    for (const Case& c : cases) {
        CsvReader reader(c.text, {2, SIZE_MAX});
        CsvRecord record;
        ASSERT_TRUE(reader.Next(record)) << c.text;
        EXPECT_EQ(record.cells, c.kept) << c.text;
        EXPECT_EQ(record.cellLines.size(), c.kept.size()) << c.text;
        EXPECT_EQ(record.dropped, c.dropped) << c.text;
        EXPECT_EQ(record.droppedFilledLine, c.droppedFilledLine) << c.text;
    }
    CsvReader later("a,,,\n,,\"\n\",q\n", {2, SIZE_MAX});
    CsvRecord record;
    ASSERT_TRUE(later.Next(record));
    // The same record object is used again, so the count and the line must be those of the second
    // record and not added to the first.
    ASSERT_TRUE(later.Next(record));
    EXPECT_EQ(record.dropped, 2u);
    EXPECT_EQ(record.droppedFilledLine, 2u);
    // A record of nothing but a dropped empty cell is blank; a malformed dropped cell stops the reader.
    CsvReader none("\n\nx\n", {0, SIZE_MAX});
    ASSERT_TRUE(none.Next(record));
    EXPECT_EQ(record.line, 3u);
    CsvReader bad("a,b,c\"d\n", {1, SIZE_MAX});
    EXPECT_FALSE(bad.Next(record));
    ASSERT_TRUE(bad.problem());
    EXPECT_EQ(bad.problem()->text, "a quote inside a cell that does not begin with one");

    const std::pair<std::string, std::string> lengths[] = {
        {"abcd\n", ""},
        {"abcde\n", "line 1: a cell longer than 4 bytes"},
        {"\"ab\"\"c\"\n", ""},
        {"\"ab\"\"cd\"\n", "line 1: a cell longer than 4 bytes"},
        {"x\n\"a\nbcd\"\n", "line 2: a cell longer than 4 bytes"},
    };
    for (const auto& [text, problem] : lengths) {
        CsvReader reader(text, {SIZE_MAX, 4});
        // Next returns false both at the end of the text and at a fault, so problem() has to be
        // asked afterwards which it was.
        while (reader.Next(record)) {
        }
        const std::string found =
            reader.problem() ? "line " + std::to_string(reader.problem()->line) + ": " + reader.problem()->text : "";
        EXPECT_EQ(found, problem) << text;
    }
}

TEST(TagTable, TheSeparatorIsTheHeadersFirstOutsideQuotes) {
    // The semicolon inside the quoted name does not count. With a header of one column the rows
    // below are not consulted, although the first of them holds a semicolon before its comma.
    const std::pair<std::string, char> cases[] = {
        {"file,TAKE\n", ','},
        {"file;TAKE\n", ';'},
        {"\"fi;le\",TAKE\n", ','},
        {"file\na;b,c\n", ','},  // a header of one column: commas
    };
    for (const auto& [text, separator] : cases) {
        CsvTable csv;
        ASSERT_FALSE(ParseCsv(text, csv));
        EXPECT_EQ(csv.separator, separator) << text;
    }
}

}  // namespace
}  // namespace sw::metaio

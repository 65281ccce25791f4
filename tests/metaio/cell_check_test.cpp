/*
 * Checks the path of a spreadsheet cell into a clip's record. CheckCell turns the cell's text into
 * a FieldValue or an error, CellEqualsRecord tells whether a cell still says what the record
 * holds, and StoreValue writes a value into its own field only. CheckArgumentValue applies the
 * same kind of checks to the syntax of tag arguments. FormatValue is the common yardstick: values
 * are compared in the form an export shows. Byte offsets, messages and accepted forms are written
 * out literally, so a change to one of them shows up here.
 */
#include "metaio/cell_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metaio_support.h"

namespace sw::metaio {
namespace {

// A cell that must be taken, and its normal form: "007" goes in and "7" comes out.
struct Accepted {
    Tag tag;
    std::string cell;
    std::string stored;  // the value as an export shows it afterwards
};

TEST(CheckCell, AcceptsValuesWithinTheUsageTextsRanges) {
    using enum Tag;
    // The longest texts are one byte shorter than their fields: 15, 39 and 255. White balance
    // takes three or four gains, with the greens in the middle: "1 1.5 1.75 2" keeps all four,
    // while "1 1.5 1.5 2" has equal greens and comes back as "1 1.5 2". Repeated and trailing
    // blanks between numbers do not matter, and the sign of -0.0 is kept.
    const Accepted cases[] = {
        {TIMC, "01:00:00:00", "01:00:00:00"},
        {TIMC, std::string(15, '9'), std::string(15, '9')},
        {REEL, std::string(39, 'R'), std::string(39, 'R')},
        {LOGC, std::string(255, 'x'), std::string(255, 'x')},
        {LOGC, "Wind, \"gusts\"\r\nline two; \xC3\xBC", "Wind, \"gusts\"\r\nline two; \xC3\xBC"},
        {TAKE, "1", "1"},
        {TAKE, "65535", "65535"},
        {SHOT, "007", "7"},
        {SCEN, "42", "42"},
        {CAMR, "255", "255"},
        {PROJ, "1", "1"},
        {PRCS, "0", "0"},
        {PRCS, "15", "15"},
        {BFMT, "0", "0"},
        {BFMT, "255", "255"},
        {DATE, "2026-12-22", "2026-12-22"},
        {DATE, "2026/12/22", "2026-12-22"},
        {DATE, "2024-02-29", "2024-02-29"},
        {DATE, "2000-02-29", "2000-02-29"},
        {DATE, "0001-01-01", "0001-01-01"},
        {TIME, "00:00:00", "00:00:00"},
        {TIME, "23:59:59", "23:59:59"},
        {WBAL, "1 1.245 2.344", "1 1.245 2.344"},
        {WBAL, "1.0  1.245 2.344 ", "1 1.245 2.344"},
        {WBAL, "1 1.5 1.75 2", "1 1.5 1.75 2"},
        {WBAL, "1 1.5 1.5 2", "1 1.5 2"},
        {WBAL, "1e0 15e-1 2.5E+0", "1 1.5 2.5"},
        {COLM, "1 0 0 0 0 2 0 0 0 0 1.2 0", "1 0 0 0 0 2 0 0 0 0 1.2 0"},
        {COLM, "10 -10 -0.0 .5 0 0 0 0 0 0 0 -9.999", "10 -10 -0.0 0.5 0 0 0 0 0 0 0 -9.999"},
        {LCRC, "0xab12cd34", "0xAB12CD34"},
        {LCRC, "0x1", "0x00000001"},
        {LCRC, "0xFFFFFFFF", "0xFFFFFFFF"},
    };
    for (const Accepted& c : cases) {
        const CellCheck checked = CheckCell(c.tag, c.cell);
        // Has to stop the test, because the value is dereferenced below.
        ASSERT_TRUE(checked.value) << TagCode(c.tag) << " " << c.cell << ": " << checked.error;
        EXPECT_EQ(checked.error, "");
        EXPECT_EQ(FormatValue(c.tag, *checked.value), c.stored) << TagCode(c.tag) << " " << c.cell;
    }
}

TEST(CheckCell, RefusesWhatATagArgumentWouldTruncateWrapOrGuess) {
    using enum Tag;
    // Some entries are close to a valid one. 2.9999999999999999999 would round to 3 as a double,
    // but its digits are not a whole number. 1e5 is whole, yet above 65535. PROJ refuses 300
    // although its field has 32 bits. 1900 is no leap year, unlike 2000 in the accepted list, as
    // centuries must divide by 400. "0 0 0.5" is not the unset "0 0 0", so its gains are below 1.
    // 1e39 is beyond a float. The text with a NUL is given its length, or it would end at the "a".
    const std::pair<Tag, std::string> cases[] = {
        {TIMC, std::string(16, '9')},  // too long is refused, never cut
        {REEL, std::string(40, 'R')},
        {LOGC, std::string(256, 'x')},
        {LOGC, std::string("a\0b", 3)},
        {TAKE, "65536"},
        {TAKE, "-1"},
        {TAKE, "+3"},
        {TAKE, " 3"},
        {TAKE, "3 "},
        {TAKE, "3.5"},
        {TAKE, "3.0.0"},
        {TAKE, "3e"},
        {TAKE, "e3"},
        {TAKE, ".0"},
        {TAKE, "-0.0"},
        {TAKE, "2.9999999999999999999"},
        {TAKE, "65536.0"},
        {TAKE, "1e5"},
        {TAKE, "1e99999999999"},
        {TAKE, "3,0"},
        {TAKE, "99999999999999999999"},
        {PROJ, "4294967296"},
        {CAMR, "256"},
        {PROJ, "300"},
        {PRCS, "16"},
        {BFMT, "256"},
        {BFMT, "0x1"},
        {DATE, "2026-02-29"},
        {DATE, "2026-13-01"},
        {DATE, "2026-00-10"},
        {DATE, "2026-04-31"},
        {DATE, "0000-01-01"},
        {DATE, "2024-00-00"},
        {DATE, "1900-02-29"},
        {DATE, "2026-1-2"},
        {DATE, "2026-12/22"},
        {DATE, "2026.12.22"},
        {DATE, "26-12-2026"},
        {DATE, "2026-12-2x"},
        {TIME, "24:00:00"},
        {TIME, "12:60:00"},
        {TIME, "12:00:60"},
        {TIME, "12-00-00"},
        {TIME, "12:00:00.5"},
        {TIME, "9:4:00"},
        {TIME, "123:00"},
        {TIME, "9:14:00 "},
        {TIME, "13:00 PM"},
        {TIME, "0:30 AM"},
        {TIME, "9:14 XM"},
        {TIME, "24:00"},
        {WBAL, "1 1.245"},
        {WBAL, "1 1 1 1 1"},
        {WBAL, "0.99 1 1"},
        {WBAL, "0 0 0.5"},
        {WBAL, "1,1.245,2.344"},  // the tag argument's form: a cell separates by blanks
        {WBAL, "1 nan 2"},
        {WBAL, "1 inf 2"},
        {WBAL, "1 1e39 2"},
        {WBAL, "1 0x2 2"},
        {WBAL, "1 +2 2"},
        {WBAL, "1 1,5 2"},
        {COLM, "1 0 0 0 0 2 0 0 0 0 1.2"},
        {COLM, "1 0 0 0 0 2 0 0 0 0 1.2 0 0"},
        {COLM, "10.5 0 0 0 0 0 0 0 0 0 0 0"},
        {COLM, "-10.001 0 0 0 0 0 0 0 0 0 0 0"},
        {LCRC, "ab12cd34"},
        {LCRC, "0Xab12cd34"},
        {LCRC, "0x"},
        {LCRC, "0x123456789"},
        {LCRC, "0xab12cd3g"},
        {LCRC, " 0x1"},
    };
    for (const auto& [tag, cell] : cases) {
        const CellCheck checked = CheckCell(tag, cell);
        EXPECT_FALSE(checked.value) << TagCode(tag) << " " << cell;
        // rfind with position 0 can only match at the start, so this asks whether the message
        // begins with the code and a blank.
        EXPECT_EQ(checked.error.rfind(std::string(TagCode(tag)) + " ", 0), 0u) << checked.error;
    }
}

TEST(CheckCell, MessagesSayWhyAndQuoteTheCellOnOneShortLine) {
    EXPECT_EQ(CheckCell(Tag::TAKE, "65536").error, "TAKE \"65536\": not within 1 to 65535");
    EXPECT_EQ(CheckCell(Tag::TAKE, "3.5").error, "TAKE \"3.5\": not a whole number");
    EXPECT_EQ(CheckCell(Tag::DATE, "2026-02-30").error, "DATE \"2026-02-30\": no such day");
    EXPECT_EQ(CheckCell(Tag::TIMC, "01:00:00:00:00:00").error,
              "TIMC \"01:00:00:00:00:00\": 17 bytes long, at most 15");
    // The quote shows 40 characters and then "...": "line?" is 5 of them and 35 follow. The line
    // end is shown as "?" to keep the message on one line, while the length, 5 + 300 = 305, is
    // that of the whole cell.
    const std::string error = CheckCell(Tag::LOGC, "line\n" + std::string(300, 'x')).error;
    EXPECT_EQ(error, "LOGC \"line?" + std::string(35, 'x') + "...\": 305 bytes long, at most 255");
}

// What the export writes for a field nobody set may be copied onto another
// clip, whatever the field's range; and what spreadsheets write when they
// save a cell they took for a number, a time or a date reads as the value.
TEST(CheckCell, AcceptsUnsetValuesAndWhatSpreadsheetsSave) {
    using enum Tag;
    // Zero stands for "not set" and passes although TAKE starts at 1. A number counts by its value
    // and not its spelling: 30e-1 and 0.3e1 are both 3, and 2.55e2 is 255. A time may lack its
    // seconds, which are then 0, and in the 12-hour form 12 AM is hour 0 while 12 PM stays 12. A
    // date's time part is dropped here because it is midnight.
    const Accepted cases[] = {
        {TAKE, "0", "0"},
        {CAMR, "0", "0"},
        {PROJ, "0", "0"},
        {DATE, "0000-00-00", "0000-00-00"},
        {TIME, "00:00:00", "00:00:00"},
        {WBAL, "0 0 0", "0 0 0"},
        {LCRC, "0x00000000", "0x00000000"},
        // a column of numbers with an empty cell, as a data frame saves it
        {TAKE, "3.0", "3"},
        {TAKE, "3.00", "3"},
        {TAKE, "3e0", "3"},
        {TAKE, "3E+0", "3"},
        {TAKE, "30e-1", "3"},
        {TAKE, "0.3e1", "3"},
        {TAKE, "3.", "3"},
        {SHOT, "0.0", "0"},
        {PROJ, "2.55e2", "255"},
        {PRCS, "15.000", "15"},
        // times as spreadsheets show them
        {TIME, "9:14:00", "09:14:00"},
        {TIME, "09:14", "09:14:00"},
        {TIME, "9:14", "09:14:00"},
        {TIME, "9:14:00 AM", "09:14:00"},
        {TIME, "9:14:00 PM", "21:14:00"},
        {TIME, "12:00:00 AM", "00:00:00"},
        {TIME, "12:30 PM", "12:30:00"},
        {TIME, "11:59:59 pm", "23:59:59"},
        {TIME, "9:14PM", "21:14:00"},
        // a date read as a date and saved with its time
        {DATE, "2024-05-02T00:00:00", "2024-05-02"},
        {DATE, "2024-05-02 00:00:00", "2024-05-02"},
        {DATE, "2024/05/02 00:00", "2024-05-02"},
        {DATE, "2024-05-02 12:00:00 AM", "2024-05-02"},
    };
    for (const Accepted& c : cases) {
        const CellCheck checked = CheckCell(c.tag, c.cell);
        ASSERT_TRUE(checked.value) << TagCode(c.tag) << " " << c.cell << ": " << checked.error;
        EXPECT_EQ(FormatValue(c.tag, *checked.value), c.stored) << TagCode(c.tag) << " " << c.cell;
    }
}

// A date that carries a time stands for the date only where that time is
// the row's own: midnight, the row's TIME, or the clip's where the row has
// none. A date in a locale's order is refused, whichever way it would read.
TEST(CheckCell, ADateWithATimeOrInALocalesOrder) {
    // The row's own time, against which a time inside the DATE cell is compared.
    const CellContext at914{ShotTime{9, 14, 0}};
    EXPECT_EQ(FormatValue(Tag::DATE, *CheckCell(Tag::DATE, "2024-05-02 09:14:00", at914).value), "2024-05-02");
    EXPECT_EQ(FormatValue(Tag::DATE, *CheckCell(Tag::DATE, "2024-05-02T9:14:00 AM", at914).value), "2024-05-02");
    // One second off is already another time, and so is the evening: 9:14 PM is compared as 21:14.
    for (const char* cell : {"2024-05-02 09:14:01", "2024-05-02 21:14:00", "2024-05-02 9:14 PM"}) {
        EXPECT_EQ(CheckCell(Tag::DATE, cell, at914).error,
                  "DATE \"" + std::string(cell) +
                      "\": a time other than midnight or the row's TIME: write the date alone, yyyy-mm-dd");
    }
    EXPECT_FALSE(CheckCell(Tag::DATE, "2024-05-02 09:14:00").value);  // no time of the row's to match
    // What follows the date must be a blank or "T" and a real time. Otherwise the whole cell is
    // refused as no date, without a word about the time.
    for (const char* cell : {"2024-05-02T", "2024-05-02 ", "2024-05-02 25:00:00", "2024-05-02X00:00:00"}) {
        EXPECT_EQ(CheckCell(Tag::DATE, cell, at914).error,
                  "DATE \"" + std::string(cell) + "\": not a date yyyy-mm-dd or yyyy/mm/dd");
    }
    // Refused for their form alone: 12/31/2024 has only one possible reading and still gets the
    // same answer as 03/01/25.
    for (const char* cell : {"03/01/25", "1/3/2025", "01.03.2025", "3-1-25", "12/31/2024", "31/12/2024 00:00:00"}) {
        EXPECT_EQ(CheckCell(Tag::DATE, cell).error,
                  "DATE \"" + std::string(cell) + "\": day and month could be either way round: write it as yyyy-mm-dd");
    }
}

TEST(CheckCell, ATextHoldingTheExportsMarkForABadByteIsRefused) {
    // EF BF BD is U+FFFD in UTF-8. Storing it would replace the clip's original byte with these
    // three, so the cell is refused even though it is valid UTF-8.
    EXPECT_EQ(CheckCell(Tag::REEL, "Caf\xEF\xBF\xBD").error,
              "REEL \"Caf\xEF\xBF\xBD\": holds U+FFFD, which the export writes for a byte that is not UTF-8: "
              "type the text afresh, or leave the cell as exported");
    // An ordinary accented letter passes; only the mark itself is refused.
    EXPECT_TRUE(CheckCell(Tag::REEL, "Caf\xC3\xA9").value);
}

TEST(CellEqualsRecord, AnExportedCellEqualsEvenWhereNoCellCouldSetIt) {
    TestRecord r;
    r.Fill();
    // These edits give the record values that CheckCell would refuse, because an export must be
    // able to come back unchanged whatever the clip holds.
    r.view.set_take_number(0);      // no take 0 can be given
    r.view.set_shot_month(13);      // nor a month 13
    r.view.set_white_balance(1, 0.5f);
    r.view.set_white_balance(2, 0.5f);
    // Fills the whole width and leaves no NUL, so the exported text is 16 characters long, one
    // more than a cell could set.
    for (std::size_t i = 0; i < ext_width::timecode; ++i) r.bytes[ext_offset::timecode + i] = 'T';
    // Read only now, after the edits above, so that the fields show them.
    const ClipFields f = ReadClipFields(r.view);
    for (Tag tag : ALL_TAGS) {
        ASSERT_TRUE(f[tag]);
        EXPECT_TRUE(CellEqualsRecord(tag, FormatValue(tag, *f[tag]), f[tag])) << TagCode(tag);
    }
    // Written otherwise, the same value.
    EXPECT_TRUE(CellEqualsRecord(Tag::LCRC, "0xab12cd34", f[Tag::LCRC]));
    EXPECT_TRUE(CellEqualsRecord(Tag::SHOT, "0012", f[Tag::SHOT]));
    // Matrices are compared by their numbers: 1.20 and -0.250 are the 1.2 and -0.25 of the record.
    EXPECT_TRUE(CellEqualsRecord(Tag::COLM, "1.0 0 0 0 0 2.0 0 0 0 0 1.20 -0.250", f[Tag::COLM]));
    // Not the same.
    EXPECT_FALSE(CellEqualsRecord(Tag::SHOT, "13", f[Tag::SHOT]));
    EXPECT_FALSE(CellEqualsRecord(Tag::LOGC, "take two", f[Tag::LOGC]));
    EXPECT_FALSE(CellEqualsRecord(Tag::COLM, "1 0 0 0 0 2 0 0 0 0 1.2 0", f[Tag::COLM]));  // -0.25 there
    // No value means that the record does not have the field, and then no cell equals it.
    EXPECT_FALSE(CellEqualsRecord(Tag::TAKE, "1", std::nullopt));
}

// The export's rendering equals what the clip holds even where it cannot
// show it as it is, and so do the forms programs give it back in: other
// line ends inside a cell, "?" for what a code page lacks, a number saved
// as a float.
TEST(CellEqualsRecord, ALossyOrReformattedRenderingEqualsTheRecord) {
    // `stored` goes into the record as raw bytes and `cell` is the text as it came back; `charset`
    // is the encoding that the cell's file was saved in.
    struct Case {
        Tag tag;
        std::string stored;  // a text field's bytes
        std::string cell;
        Charset charset;
        bool equal;
    };
    using enum Tag;
    using enum Charset;
    const std::string cafe = "Caf\xC3\xA9 \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC";  // "Café ß 日本"
    const Case cases[] = {
        {REEL, "Caf\xE9", "Caf\xEF\xBF\xBD", Utf8, true},  // U+FFFD for the byte that is not UTF-8
        {REEL, "Caf\xE9\xE8", "Caf\xEF\xBF\xBD", Utf8, false},  // one per byte
        {REEL, "Caf\xE9", "Caf?", Windows1252, true},
        {LOGC, "one\ntwo", "one\r\ntwo", Utf8, true},
        {LOGC, "one\ntwo", "one\rtwo", Utf8, true},
        {LOGC, "one\r\ntwo", "one\ntwo", Utf8, true},
        {LOGC, "one\n\ntwo", "one\r\ntwo", Utf8, false},
        {LOGC, "one\ntwo", "one two", Utf8, false},
        {REEL, cafe, "Caf\xC3\xA9 \xC3\x9F ??", Windows1252, true},
        {REEL, cafe, "Caf\xC3\xA9 \xC3\x9F ??", Latin1, true},
        {REEL, cafe, "Caf\xC3\xA9 \xC3\x9F ??", Utf8, false},
        {REEL, cafe, "Caf? \xC3\x9F ??", Windows1252, false},  // é is in the code page
        {REEL, cafe, "Caf\xC3\xA9 \xC3\x9F ?", Windows1252, false},
        {REEL, "\xE2\x82\xAC 5", "? 5", Latin1, true},       // no euro sign there
        {REEL, "\xE2\x82\xAC 5", "? 5", Windows1252, false},  // but here
        {REEL, "A?", "A?", Windows1252, true},
    };
    for (const Case& c : cases) {
        TestRecord r;
        r.bytes[ext_offset::reel_name] = 0;
        // Copies the bytes as they are, valid UTF-8 or not, and writes no NUL behind them.
        std::copy(c.stored.begin(), c.stored.end(), r.bytes.begin() + static_cast<std::ptrdiff_t>(
                                                                        c.tag == REEL ? ext_offset::reel_name
                                                                                      : ext_offset::log_comment));
        const ClipFields f = ReadClipFields(r.view);
        CellContext context;
        context.charset = c.charset;
        EXPECT_EQ(CellEqualsRecord(c.tag, c.cell, f[c.tag], context), c.equal)
            << TagCode(c.tag) << " " << c.stored << " / " << c.cell;
    }
    TestRecord r;
    r.Fill();
    const ClipFields f = ReadClipFields(r.view);
    // The forms that spreadsheets save are understood here as well: 3:24:05 PM is the record's
    // 15:24:05.
    EXPECT_TRUE(CellEqualsRecord(Tag::TAKE, "65535.0", f[Tag::TAKE]));
    EXPECT_TRUE(CellEqualsRecord(Tag::TIME, "3:24:05 PM", f[Tag::TIME]));
}

TEST(CellEqualsRecord, FourGainsEqualThreeWhenTheGreensAgree) {
    TestRecord r;
    r.Fill();
    const ClipFields f = ReadClipFields(r.view);
    EXPECT_TRUE(CellEqualsRecord(Tag::WBAL, "1 1.245 1.245 2.344", f[Tag::WBAL]));
    // Now the greens are 1.245 and 1.5. Three numbers stand for equal greens, so only a cell with
    // four can match. The fields are read again for this, as `f` was taken before the change.
    r.view.set_white_balance(2, 1.5f);
    const ClipFields g = ReadClipFields(r.view);
    EXPECT_FALSE(CellEqualsRecord(Tag::WBAL, "1 1.245 2.344", g[Tag::WBAL]));
    EXPECT_TRUE(CellEqualsRecord(Tag::WBAL, "1 1.245 1.5 2.344", g[Tag::WBAL]));
}

// A cell sets its own field: no first timecode or reel, no take set to 1
// behind a scene, no other byte of the record.
TEST(StoreValue, WritesTheFieldAndNothingElse) {
    using enum Tag;
    // `offset` and `width` give the only bytes that the store may touch. For a text field that is
    // one less than its width, since the last byte is not written.
    struct Case {
        Tag tag;
        std::string cell;
        std::size_t offset;  // the bytes it may change
        std::size_t width;
    };
    // The offsets are plain numbers rather than ext_offset names, so a field that moved in the
    // record would fail here too. The widths follow from the stored types: four floats make 16
    // bytes and twelve make 48, and a date is two bytes of year with one each for month and day.
    const Case cases[] = {
        {TIMC, "10:00:00:00", 136, 15},
        {REEL, "B002", 192, 39},
        {LOGC, "new", 232, 255},
        {SCEN, "42", 620, 2},
        {SHOT, "3", 618, 2},
        {TAKE, "3", 616, 2},
        {CAMR, "2", 623, 1},
        {PROJ, "9", 704, 4},
        {DATE, "2026/12/22", 624, 4},
        {TIME, "08:09:10", 628, 3},
        {WBAL, "1 2 3", 508, 16},
        {COLM, "1 2 3 4 5 6 7 8 9 10 -1 -2", 24, 48},
        {LCRC, "0x1234", 568, 4},
        {PRCS, "15", 580, 4},
        {BFMT, "200", 631, 1},
    };
    for (const Case& c : cases) {
        TestRecord r;
        // With take and shot at 0, a tag argument for SHOT or SCEN would also fill in a 1. A cell
        // must not, and the byte comparison below would show it.
        r.view.set_take_number(0);
        r.view.set_shot_number(0);
        // Taken after the two zeros are set, so that they do not count as changes.
        const auto before = r.bytes;
        const CellCheck checked = CheckCell(c.tag, c.cell);
        ASSERT_TRUE(checked.value) << checked.error;
        ASSERT_EQ(StoreValue(r.view, c.tag, *checked.value), StoreResult::Changed) << TagCode(c.tag);
        EXPECT_EQ(FormatValue(c.tag, *ReadClipFields(r.view)[c.tag]), FormatValue(c.tag, *checked.value));
        for (std::size_t i = 0; i < before.size(); ++i) {
            // Leaves out the field itself; that it holds the right value was checked by reading it
            // back.
            if (i >= c.offset && i < c.offset + c.width) continue;
            ASSERT_EQ(r.bytes[i], before[i]) << TagCode(c.tag) << " changed byte " << i;
        }
    }
}

TEST(StoreValue, SameValueWritesNothingAndOldRecordsRefuseNewFields) {
    TestRecord r;
    r.Fill();
    // Fill has already set the take to 65535.
    EXPECT_EQ(StoreValue(r.view, Tag::TAKE, FieldValue{std::uint32_t{65535}}), StoreResult::Unchanged);

    // The take at byte 616 and the gains at 508 lie below 896, so it is not the length that keeps
    // them out: a record built with 3 does not have these fields. The reel name at 192 belongs to
    // it and can be stored.
    TestRecord old(3, 896);
    const auto before = old.bytes;
    EXPECT_EQ(StoreValue(old.view, Tag::TAKE, FieldValue{std::uint32_t{5}}), StoreResult::OutsideRecord);
    EXPECT_EQ(StoreValue(old.view, Tag::WBAL, *CheckCell(Tag::WBAL, "1 1 1").value), StoreResult::OutsideRecord);
    // Checked before the reel name is stored, because that store does change the bytes.
    EXPECT_EQ(old.bytes, before);
    EXPECT_EQ(StoreValue(old.view, Tag::REEL, FieldValue{std::string("A")}), StoreResult::Changed);

    // Here the length decides: 620 bytes end right behind the shot at 618 and 619, and the scene
    // would start at 620.
    TestRecord shortOne(5, 620);
    EXPECT_EQ(StoreValue(shortOne.view, Tag::SCEN, FieldValue{std::uint32_t{5}}), StoreResult::OutsideRecord);
    EXPECT_EQ(StoreValue(shortOne.view, Tag::SHOT, FieldValue{std::uint32_t{5}}), StoreResult::Changed);
}

// A tag argument's value goes through the same checks in its own syntax;
// what only a spreadsheet writes is a cell's alone.
TEST(CheckArgumentValue, TakesTheArgumentsSyntaxAndNoSpreadsheetForm) {
    using enum Tag;
    struct Case {
        Tag tag;
        std::string value;
        std::string stored;  // as an export shows it; empty: refused for `reason`
        std::string reason = {};
    };
    // Compared with a cell, an argument separates numbers by commas, gives exactly three gains,
    // and writes times as hh:mm:ss without AM or PM. A comma at the end counts as one more, empty
    // number and is refused. A zero take or date is accepted as unset, but "0,0,0" is not: it
    // fails as gains below 1.0, while a cell may say "0 0 0".
    const Case cases[] = {
        {TAKE, "0", "0"},  // the export's unset values
        {DATE, "0000/00/00", "0000-00-00"},
        {DATE, "0000-00-00", "0000-00-00"},
        {TIME, "00:00:00", "00:00:00"},
        {SHOT, "007", "7"},
        {DATE, "2024/02/29", "2024-02-29"},
        {WBAL, "1.0,1.245,2.344", "1 1.245 2.344"},
        {COLM, "1,0,0,0,0,2,0,0,0,0,1.2,-10", "1 0 0 0 0 2 0 0 0 0 1.2 -10"},
        {LCRC, "0xab12cd34", "0xAB12CD34"},
        {LOGC, std::string(250, 'x'), std::string(250, 'x')},
        {REEL, "A\xEF\xBF\xBD", "A\xEF\xBF\xBD"},  // typed, not an export's stand-in
        {LOGC, std::string(251, 'x'), "", "251 bytes long, at most 250"},
        {TAKE, "3.0", "", "not a whole number"},
        {TAKE, "", "", "not a whole number"},
        {TAKE, "65536", "", "not within 1 to 65535"},
        {TAKE, "99999999999", "", "not within 1 to 65535"},
        {TIME, "9:14:00", "", "not a time hh:mm:ss"},
        {TIME, "09:14", "", "not a time hh:mm:ss"},
        {TIME, "09:14 AM", "", "not a time hh:mm:ss"},
        {TIME, "24:00:00", "", "no such time of day"},
        {DATE, "2024-05-02 00:00:00", "", "not a date yyyy-mm-dd or yyyy/mm/dd"},
        {DATE, "2026.05.12", "", "not a date yyyy-mm-dd or yyyy/mm/dd"},
        {DATE, "12.05.2026", "", "day and month could be either way round: write it as yyyy-mm-dd"},
        {WBAL, "1 1.245 2.344", "", "not three numbers separated by commas"},
        {WBAL, "1,1.5,1.5,2", "", "not three numbers separated by commas"},
        {WBAL, "1,,2", "", "not three numbers separated by commas"},
        {WBAL, "0,0,0", "", "a gain below 1.0"},
        {COLM, "1 0 0 0 0 2 0 0 0 0 1.2 0", "", "not twelve numbers separated by commas"},
        {COLM, "1,0,0,0,0,2,0,0,0,0,1.2,0,", "", "not twelve numbers separated by commas"},
        {LCRC, "0X12", "", "not 0x and one to eight hex digits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(TagCode(c.tag)) + "=" + c.value);
        // The last parameter is the longest value allowed. For LOGC it is 250, because an argument
        // is worked on in 255 characters and "LOGC=" takes 5 of them.
        const CellCheck checked = CheckArgumentValue(c.tag, c.value, c.tag == LOGC ? 250 : 255);
        EXPECT_EQ(checked.value ? FormatValue(c.tag, *checked.value) : "", c.stored);
        // `reason` is the bare cause, without the code and the quoted text that `error` puts in
        // front; for an accepted value it is empty.
        EXPECT_EQ(checked.reason, c.reason);
    }
}

// The view never writes a text field's last byte: a value of full capacity
// over a field that holds no NUL there reads back as it read before.
TEST(StoreValue, AFullCapacityTextOverAnUnterminatedFieldIsNoChange) {
    TestRecord r;
    // Sixteen letters, A to P, so the field is full and its last byte is P.
    for (std::size_t i = 0; i < ext_width::timecode; ++i) r.bytes[ext_offset::timecode + i] = 'A' + i;
    const auto before = r.bytes;
    // The 15 letters equal the ones already there, and the P behind them could not be overwritten
    // anyway. The field would still read as 16 letters after the write, so reporting a change
    // would be wrong.
    EXPECT_EQ(StoreValue(r.view, Tag::TIMC, FieldValue{std::string("ABCDEFGHIJKLMNO")}), StoreResult::Unchanged);
    EXPECT_EQ(r.bytes, before);
    // A shorter text can be ended with a NUL inside the field, so the rest of the old letters no
    // longer shows.
    EXPECT_EQ(StoreValue(r.view, Tag::TIMC, FieldValue{std::string("ABC")}), StoreResult::Changed);
    EXPECT_EQ(r.view.timecode(), "ABC");
}

}  // namespace
}  // namespace sw::metaio

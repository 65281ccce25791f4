/*
 * Checks the table that describes the clip record's fields by tag: code, byte layout, range, usage
 * text and place in the reports. Some tests compare rows with one another and with the record's
 * fixed offsets, without a record; others build one and go through a row's layout with WriteValue
 * and ReadValue. A loop over ALL_TAGS takes in a newly added tag by itself, but the lists of codes
 * spelled out as expected orders have to be extended by hand.
 */
#include "fields/field_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "fields/field_value.h"
#include "tools/avi_builder.h"

namespace sw::fields {
namespace {

std::vector<std::string> Codes(const std::vector<Tag>& tags) {
    std::vector<std::string> codes;
    for (Tag tag : tags) codes.emplace_back(TagCode(tag));
    return codes;
}

std::vector<std::string> Split(const std::string& words) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < words.size();) {
        // find gives npos after the last word, and min turns that into the string's length. For "A
        // BC" the words end at 1 and 4, and `at` becomes 2 and then 5, which ends the loop.
        const std::size_t end = std::min(words.find(' ', at), words.size());
        out.push_back(words.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

TEST(FieldTable, EveryCodeIsFourCapitalsGivenOnceAndNamesItsOwnRow) {
    for (Tag tag : ALL_TAGS) {
        const std::string_view code = TagCode(tag);
        ASSERT_EQ(code.size(), 4u);
        EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) << code;
        // The way back finds duplicates: TagFromCode can answer with only one of two rows that
        // share a code, so the other row fails here.
        EXPECT_EQ(TagFromCode(code), tag) << code << " is given twice";
    }
    // The tags the code names, each at its own row.
    const std::pair<Tag, std::string_view> named[] = {
        {Tag::TIMC, "TIMC"}, {Tag::DATE, "DATE"}, {Tag::TIME, "TIME"}, {Tag::REEL, "REEL"}, {Tag::LOGC, "LOGC"},
        {Tag::TAKE, "TAKE"}, {Tag::SHOT, "SHOT"}, {Tag::SCEN, "SCEN"}, {Tag::CAMR, "CAMR"}, {Tag::PROJ, "PROJ"},
        {Tag::WBAL, "WBAL"}, {Tag::COLM, "COLM"}, {Tag::LCRC, "LCRC"}, {Tag::PRCS, "PRCS"}, {Tag::BFMT, "BFMT"},
    };
    // The round trip above would still hold if two rows had swapped their codes, so the pairs are
    // also spelled out.
    for (const auto& [tag, code] : named) EXPECT_EQ(TagCode(tag), code);
    // The lookup is exact: neither case nor a trailing blank is forgiven.
    EXPECT_FALSE(TagFromCode("take"));
    EXPECT_FALSE(TagFromCode("TAKE "));
}

// Every field lies inside the current layout, clear of every other field
// and of the record's own words: the bytes no two fields may share.
TEST(FieldTable, EveryFieldLiesInsideTheRecordAndOverlapsNoOther) {
    // A half-open run of bytes: `to` is one past the last byte, so neighbours that touch share
    // nothing.
    struct Stretch {
        std::string name;
        std::size_t from;
        std::size_t to;
    };
    namespace o = ext_offset;
    // Starts with the record's own words, so that a field laid over one of them counts as an
    // overlap too. The counts in ext_width are numbers of values, hence the factor of 4 bytes.
    std::vector<Stretch> taken = {
        {"magic to variant code", o::magic, o::variant_code + 4},
        {"second colour matrix", o::second_color_matrix, o::second_color_matrix + 4 * ext_width::matrix_values},
        {"unity factors", o::unity_factors, o::unity_factors + 4 * ext_width::gain_values},
        {"unit pair", o::unit_pair, o::unit_pair + 4},
    };
    for (Tag tag : ALL_TAGS) {
        const Layout& at = Row(tag).layout;
        taken.push_back({std::string(TagCode(tag)), at.offset, at.offset + at.width});
        // A tag with a first copy takes up two places in the record, and both have to be clear of
        // the rest.
        if (const auto first = FirstCopy(tag)) {
            taken.push_back({"first " + std::string(TagCode(tag)), first->offset, first->offset + first->width});
        }
        if (at.kind == Kind::Date || at.kind == Kind::Time) {
            // The parts are offsets from the start of the record, not from the start of the field.
            for (std::size_t part : at.parts) {
                EXPECT_TRUE(part >= at.offset && part < at.offset + at.width) << TagCode(tag);
            }
        }
        if (at.kind == Kind::Text) {
            // One byte of a text field is kept back for the NUL, so 16 bytes hold 15 characters.
            EXPECT_EQ(TextCapacity(tag), at.width - 1);
        }
    }
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const Stretch& a = taken[i];
        EXPECT_LT(a.from, a.to) << a.name;
        EXPECT_LE(a.to, CURRENT_EXT_HEADER_SIZE) << a.name;
        // Starting at i + 1 compares each pair once and no stretch with itself.
        for (std::size_t j = i + 1; j < taken.size(); ++j) {
            const Stretch& b = taken[j];
            EXPECT_TRUE(a.to <= b.from || b.to <= a.from) << a.name << " overlaps " << b.name;
        }
    }
}

// Background bytes that step by 7 modulo 256 (1, 8, 15, ...), so a value written a few bytes off
// its place cannot blend in.
std::uint8_t Distinct(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + 1); }

// A cell's range is of whole numbers that the field holds without wrapping,
// and a matrix's or the gains' is not empty.
TEST(FieldTable, EveryRangeFitsItsField) {
    for (Tag tag : ALL_TAGS) {
        const FieldRow& row = Row(tag);
        // The largest number that the field's width can hold. Kinds without a whole-number range
        // leave the switch by `continue` and skip the checks below it.
        double most = 0;
        switch (row.layout.kind) {
            case Kind::U8: most = 0xFF; break;
            case Kind::U16: most = 0xFFFF; break;
            case Kind::U32: most = 0xFFFFFFFF; break;
            case Kind::Gains:
            // These hold floats, and a matrix may go below zero, so only the order of the two ends
            // is checked.
            case Kind::Matrix: EXPECT_LE(row.range.low, row.range.high) << row.code; continue;
            default: continue;
        }
        EXPECT_LE(0, row.range.low) << row.code;
        EXPECT_LE(row.range.low, row.range.high) << row.code;
        EXPECT_LE(row.range.high, most) << row.code;
        // Going through uint32_t drops a fraction, so only a whole number comes back equal: 1.5
        // would return as 1.
        EXPECT_EQ(row.range.low, static_cast<double>(static_cast<std::uint32_t>(row.range.low))) << row.code;
        EXPECT_EQ(row.range.high, static_cast<double>(static_cast<std::uint32_t>(row.range.high))) << row.code;
    }
}

// Through the layout, each field reads back what was stored and no byte
// outside it changes, whatever the tag.
TEST(FieldTable, EachLayoutStoresItsOwnBytesOnly) {
    for (Tag tag : ALL_TAGS) {
        const Layout& at = Row(tag).layout;
        // A new record for each tag, so that one field's write cannot hide another's.
        avi::Bytes bytes = avi::RecordBuilder().Background(Distinct).Build();
        CodecExtHeader view{std::span<std::uint8_t>(bytes)};
        const avi::Bytes before = bytes;
        FieldValue value;
        switch (at.kind) {
            case Kind::Text: value = std::string("ab"); break;
            case Kind::U8:
            case Kind::U16:
            case Kind::U32:
            // 0x5A fits in a single byte, so one value serves the 8, 16 and 32 bit kinds alike.
            case Kind::Hex32: value = std::uint32_t{0x5A}; break;
            case Kind::Date: value = ShotDate{2001, 2, 3}; break;
            case Kind::Time: value = ShotTime{4, 5, 6}; break;
            case Kind::Gains: value = Gains{{1.5f, 2.5f, 3.5f, 4.5f}}; break;
            // Twelve different numbers, so that two entries swapped or one written twice would
            // show.
            case Kind::Matrix: value = Matrix{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1, -2}}; break;
        }
        WriteValue(view, at, value);
        EXPECT_TRUE(SameBits(ReadValue(view, at), value)) << TagCode(tag);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i >= at.offset && i < at.offset + at.width) continue;
            ASSERT_EQ(bytes[i], before[i]) << TagCode(tag) << " changed byte " << i;
        }
    }
}

// A number whose own bytes are past the view reads 0, as the view's own
// accessors have it, though the field's other numbers are there.
TEST(FieldTable, EachNumberOfAFieldReadsOnItsOwn) {
    avi::Bytes bytes = avi::RecordBuilder().EveryField().Build();
    // The view ends just before the day's byte. The day 2 that EveryField stored is still in
    // `bytes`, but reads as 0 through the view, while year and month are inside it.
    const CodecExtHeader cut{std::span<std::uint8_t>(bytes.data(), ext_offset::shot_day)};
    const FieldValue date = ReadValue(cut, Row(Tag::DATE).layout);
    EXPECT_EQ(std::get<ShotDate>(date), (ShotDate{2007, 1, 0}));
}

TEST(FieldTable, EachOutputHasItsOwnOrder) {
    // The CSV columns and the JSON keys.
    EXPECT_EQ(Codes({ALL_TAGS.begin(), ALL_TAGS.end()}),
              Split("TIMC DATE TIME REEL LOGC TAKE SHOT SCEN CAMR PROJ WBAL COLM LCRC PRCS BFMT"));

    // The usage text lists these and no other, each under its own code; a
    // field added later never changes it.
    std::vector<Tag> listed;
    for (Tag tag : ALL_TAGS) {
        const std::string_view usage = Row(tag).usage;
        // BFMT has no usage text, which is why it is missing from the codes expected below.
        if (usage.empty()) continue;
        listed.push_back(tag);
        // Nine characters: four blanks, the four letters and the equals sign.
        EXPECT_EQ(usage.substr(0, 9), "    " + std::string(TagCode(tag)) + "=");
        EXPECT_EQ(usage.back(), '\n');
    }
    EXPECT_EQ(Codes(listed), Split("TIMC DATE TIME REEL LOGC TAKE SHOT SCEN CAMR PROJ WBAL COLM LCRC PRCS"));

    // The reports, "|" where an empty line stands; the metadata report
    // leaves BFMT out.
    const auto order = [](bool currentOnly) {
        std::string out;
        // No group yet. The first tag gets no separator in any case, because `out` is still empty
        // then.
        int group = -1;
        for (Tag tag : REPORT_ORDER) {
            const ReportPlace& place = Row(tag).report;
            if (currentOnly && !Row(tag).inCurrentMetadata) continue;
            if (!out.empty()) out += place.group != group ? " | " : " ";
            group = place.group;
            out += TagCode(tag);
        }
        return out;
    };
    const std::string report = order(false), current = order(true);
    EXPECT_EQ(report, "TIMC REEL LOGC | TAKE SHOT SCEN CAMR PROJ DATE TIME | COLM WBAL LCRC PRCS BFMT");
    // Comparing neighbours is enough as long as REPORT_ORDER puts equal places side by side; two
    // tags with the same group and order would have no defined sequence.
    for (std::size_t i = 1; i < REPORT_ORDER.size(); ++i) {
        const ReportPlace& a = Row(REPORT_ORDER[i - 1]).report;
        const ReportPlace& b = Row(REPORT_ORDER[i]).report;
        EXPECT_FALSE(a.group == b.group && a.order == b.order) << TagCode(REPORT_ORDER[i]) << " shares its place";
    }
    EXPECT_EQ(current, "TIMC REEL LOGC | TAKE SHOT SCEN CAMR PROJ DATE TIME | COLM WBAL LCRC PRCS");
}

}  // namespace
}  // namespace sw::fields

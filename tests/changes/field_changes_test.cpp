/*
 * Builds clips in memory, edits the loaded head in a buffer and checks how the difference is told,
 * field by field. Each test makes an Edited from a layout, stores new bytes at offsets in its
 * record or elsewhere in the head, then asks for the changes as text or as values. The bytes as
 * loaded are the old side and the buffer's present bytes the new one, so what a test wants as an
 * old value must be in the layout before the load.
 */
#include "changes/field_changes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "exthdr/codec_ext_header.h"
#include "tools/avi_builder.h"

namespace sw::changes {
namespace {

// A built clip with its head loaded for editing. The landmarks come from the builder's own
// offsets, not from a walk of the chunks, so they keep pointing at the places of the clip as built
// whatever a test stores later.
struct Edited {
    std::unique_ptr<FileBuffer> buffer = FileBuffer::Allocate();
    avi::Clip clip;
    Sites landmarks;

    explicit Edited(const avi::ClipLayout& layout) : clip(avi::BuildClip(layout)) {
        buffer->Load(clip.bytes);
        landmarks.headerFormat = clip.formatChunk;
        landmarks.mainHeader = clip.mainHeader;
        landmarks.streamList = clip.streamList;
    }
    // Turns an offset within the record into one in the buffer; a bare offset, as for byte 1
    // below, counts from the start of the file.
    std::int64_t At(std::size_t inRecord) const { return static_cast<std::int64_t>(clip.record + inRecord); }
    // Worked out afresh from the buffer at each call, so it belongs after the last store.
    std::vector<FieldChange> Changes() const { return FieldChanges(*buffer, buffer->ChangedRanges(), landmarks); }
    std::string Lines() const { return ChangeText(Changes()); }
};

// Each changed field once, in a fixed order, whatever order the bytes were
// written in; what no field covers still shows, as bytes.
TEST(FieldChanges, NamesEachChangedFieldWithItsOldAndNewValue) {
    avi::ClipLayout layout;
    // Set before the load, so 2 is the old value and no change in itself.
    layout.fillRecord = [](CodecExtHeader& r) { r.set_take_number(2); };
    Edited e(layout);
    e.buffer->StoreLe16(e.At(ext_offset::take_number), 3);
    e.buffer->Write(e.At(ext_offset::log_comment), "New Shot", 8);
    e.buffer->StoreLe16(e.At(ext_offset::shot_year), 2007);
    e.buffer->StoreByte(e.At(ext_offset::shot_month), 1);
    e.buffer->StoreByte(e.At(ext_offset::shot_day), 2);
    // Four bytes in is the second of the four floats, hence 0,1.5,0,0.
    e.buffer->StoreLeF32(e.At(ext_offset::white_balance + 4), 1.5f);
    e.buffer->StoreLe32(static_cast<std::int64_t>(e.clip.mainHeader), 3840);
    e.buffer->StoreByte(1, 'J');
    // Written and put back: no change at all.
    e.buffer->StoreByte(e.At(ext_offset::camera_number), 9);
    e.buffer->StoreByte(e.At(ext_offset::camera_number), 0);
    // The three date stores make one line, and the stray byte comes last although it lies first in
    // the file.
    EXPECT_EQ(e.Lines(),
              "  frame width 1920 -> 3840\n"
              "  LOGC \"\" -> \"New Shot\"\n"
              "  WBAL 0,0,0,0 -> 0,1.5,0,0\n"
              "  TAKE 2 -> 3\n"
              "  DATE 0000/00/00 -> 2007/01/02\n"
              "  bytes at 1 (1) 49 -> 4a\n");
    // The table's fields are named by their rows, the head's own by none.
    const std::vector<FieldChange> changes = e.Changes();
    // Fatal on a mismatch, because the lines below index up to 5.
    ASSERT_EQ(changes.size(), 6u);
    EXPECT_EQ(changes[0].tag, std::nullopt);
    EXPECT_EQ(changes[3].tag, fields::Tag::TAKE);
    EXPECT_EQ(changes[3].from, "2");
    EXPECT_EQ(changes[3].to, "3");
    EXPECT_EQ(changes[5].tag, std::nullopt);
    // A stretch no field covers is where it lies, a field nowhere.
    ASSERT_TRUE(changes[5].bytes);
    EXPECT_EQ(changes[5].bytes->offset, 1);
    EXPECT_EQ(changes[5].bytes->length, 1u);
    EXPECT_FALSE(changes[3].bytes);
}

// Every field of the record, in the order the fields lie in it and each in
// its kind's form, written here the other way round.
TEST(FieldChanges, ShowsTheRecordsFieldsInTheOrderTheyLie) {
    avi::ClipLayout layout;
    Edited e(layout);
    FileBuffer& b = *e.buffer;
    // The largest 32-bit value, which shows as negative if it is ever printed signed.
    b.StoreLe32(e.At(ext_offset::project_number), 4294967295u);
    b.StoreLe16(e.At(ext_offset::unit_pair), 1);
    b.StoreLe16(e.At(ext_offset::unit_pair + 2), 1);
    b.StoreByte(e.At(ext_offset::bfmt), 3);
    b.StoreByte(e.At(ext_offset::shot_hour), 9);
    b.StoreByte(e.At(ext_offset::shot_minute), 14);
    b.StoreLe16(e.At(ext_offset::shot_year), 2024);
    b.StoreByte(e.At(ext_offset::shot_month), 5);
    b.StoreByte(e.At(ext_offset::shot_day), 2);
    b.StoreByte(e.At(ext_offset::camera_number), 6);
    b.StoreLe16(e.At(ext_offset::scene_number), 5);
    b.StoreLe16(e.At(ext_offset::shot_number), 4);
    b.StoreLe16(e.At(ext_offset::take_number), 3);
    b.StoreLe32(e.At(ext_offset::process_flags), 9);
    b.StoreLe32(e.At(ext_offset::look_file_code), 0xab12cd34u);
    // Twelve bytes in is the last of the four floats.
    b.StoreLeF32(e.At(ext_offset::white_balance + 12), 2.0f);
    b.StoreLeF32(e.At(ext_offset::unity_factors), 1.0f);
    // The line break must come out as a question mark, or one change would spread over two lines.
    b.Write(e.At(ext_offset::log_comment), "line\nbreak", 10);
    b.Write(e.At(ext_offset::reel_name), "R2", 2);
    b.Write(e.At(ext_offset::first_reel_name), "R1", 2);
    b.Write(e.At(ext_offset::timecode), "01:00:00:00", 11);
    b.Write(e.At(ext_offset::first_timecode), "A", 1);
    // 44 / 4 = 11, the last of the matrix's twelve floats.
    b.StoreLeF32(e.At(ext_offset::second_color_matrix + 44), -1.0f);
    b.StoreLeF32(e.At(ext_offset::color_matrix), 2.5f);
    b.StoreLe32(e.At(ext_offset::version), 8);
    const std::string zeros = "0,0,0,0,0,0,0,0,0,0,0,0";
    EXPECT_EQ(e.Lines(),
              "  record version 7 -> 8\n"
              "  COLM " + zeros + " -> 2.5,0,0,0,0,0,0,0,0,0,0,0\n"
              "  second COLM " + zeros + " -> 0,0,0,0,0,0,0,0,0,0,0,-1\n"
              "  first TIMC \"\" -> \"A\"\n"
              "  TIMC \"\" -> \"01:00:00:00\"\n"
              "  first REEL \"\" -> \"R1\"\n"
              "  REEL \"\" -> \"R2\"\n"
              "  LOGC \"\" -> \"line?break\"\n"
              "  unity factors 0,0,0,0 -> 1,0,0,0\n"
              "  WBAL 0,0,0,0 -> 0,0,0,2\n"
              "  LCRC 0x00000000 -> 0xAB12CD34\n"
              "  PRCS 0 -> 9\n"
              "  TAKE 0 -> 3\n"
              "  SHOT 0 -> 4\n"
              "  SCEN 0 -> 5\n"
              "  CAMR 0 -> 6\n"
              "  DATE 0000/00/00 -> 2024/05/02\n"
              "  TIME 00:00:00 -> 09:14:00\n"
              "  BFMT 0 -> 3\n"
              "  unit pair 0,0 -> 1,1\n"
              "  PROJ 0 -> 4294967295\n");
}

// An upgrade grows the record into the chunk behind it: the fields it gains
// did not exist before, and the chunk gives up as much as the record gains.
TEST(FieldChanges, ARecordThatGrowsGainsFieldsTheChunkBehindItGivesUp) {
    avi::ClipLayout layout;
    layout.recordSize = 600;
    layout.recordVersion = 5;
    layout.followingSize = 1000;
    Edited e(layout);
    // The header of the chunk behind, directly after the 600-byte record.
    const std::int64_t chunk = e.At(600);
    // The record grows by 896 - 600 = 296 bytes, so the chunk's 8-byte header moves that far on.
    // This has to come before the fill, which wipes the header's old place.
    e.buffer->Copy(chunk + 296, chunk, 8);
    // The size follows the four-byte id: 1000 - 296 = 704.
    e.buffer->StoreLe32(chunk + 296 + 4, 1000 - 296);
    e.buffer->Fill(chunk, 0, 296);
    e.buffer->StoreLe32(e.At(ext_offset::size), CURRENT_EXT_HEADER_SIZE);
    e.buffer->StoreLe16(e.At(ext_offset::take_number), 3);
    const std::string lines = e.Lines();
    EXPECT_NE(lines.find("  record size 600 -> 896\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("  TAKE (none) -> 3\n"), std::string::npos) << lines;
    // Never stored, only zeroed by the fill, yet told: a field that did not exist before counts as
    // changed even when it is 0.
    EXPECT_NE(lines.find("  PROJ (none) -> 0\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("  next chunk size 1000 -> 704\n"), std::string::npos) << lines;
    // The moved header and the zeroed stretch must be fully accounted for by fields, with nothing
    // left over as bare bytes.
    EXPECT_EQ(lines.find("bytes at"), std::string::npos) << lines;
}

}  // namespace
}  // namespace sw::changes

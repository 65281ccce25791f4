#include "scan/container_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/output.h"
#include "exthdr/codec_ext_header.h"
#include "tests/support/scan_support.h"

namespace sw {
namespace {

using namespace avi;
using scantest::Contents;
using scantest::Head;

using scantest::PassOptions;

struct Outcome {
    ScanResult result;
    std::string out;
};

Outcome Scan(FileBuffer& buffer, const PassOptions& options = {}) {
    Outcome o;
    OutputCapture capture;
    o.result = scantest::ScanPrinted(buffer, options);
    o.out = capture.text();
    return o;
}

// A second frame that holds a record of its own ("strf", then the magic 48
// bytes on): a scan that runs past the first frame ends with it.
Bytes FrameWithRecord() { return LooseRecord(RecordBuilder().Size(20)); }

// Half-size headers that the frame size fix doubles, a current record whose
// header step only raises reportDue (no tag arguments, room behind it).
ClipLayout CodecClip() {
    ClipLayout l;
    l.width = 960;
    l.height = 540;
    l.frames = {DefaultFrame(960, 544), FrameWithRecord()};
    return l;
}

Offset LaterRecord(const Clip& clip) {
    const Bytes& b = clip.bytes;
    const Bytes magic = RecordBuilder().Size(4).Build();
    auto it = std::search(b.begin() + clip.firstFrame, b.end(), magic.begin(), magic.end());
    return static_cast<Offset>(it - b.begin());
}

struct GateCase {
    const char* name;
    std::function<void(ClipLayout&)> layout;
    std::function<void(Bytes&, const Clip&)> patch;
    bool headerStep;  // HandleHeaderLandmark ran (a current record raises reportDue)
    bool frameFix;    // the sizes were doubled
    // The record the pass ended with: the clip's own when the pass ended at
    // the first frame, the one in the second frame when it ran to the end;
    // none for a clip whose first stream list is not the codec's.
    enum Last { Own, Later, None } last;
};

void Keep(ClipLayout&) {}
void NoPatch(Bytes&, const Clip&) {}

const std::vector<GateCase>& GateCases() {
    static const std::vector<GateCase> cases = {
        {"codec_clip", Keep, NoPatch, true, true, GateCase::Own},
        // The frame keeps the id of stream 0, so only the stream list gates it.
        {"audio_stream_first", [](ClipLayout& l) { l.audio = Audio::Before; l.frameId = "00dc"; }, NoPatch, false,
         false, GateCase::None},
        {"codec_stream_then_audio", [](ClipLayout& l) { l.audio = Audio::After; }, NoPatch, true, true, GateCase::Own},
        {"only_the_first_main_header",
         [](ClipLayout& l) { l.followingData = {'h', 'd', 'r', 'l', 'a', 'v', 'i', 'h'}; }, NoPatch, true, true,
         GateCase::Own},
        {"lower_case_handler", [](ClipLayout& l) { l.handler = "vqrx"; }, NoPatch, false, false, GateCase::None},
        {"no_main_header", Keep, [](Bytes& b, const Clip& c) { b[c.hdrl + 7] = 'H'; }, true, false, GateCase::Later},
        {"kind_code_not_1", [](ClipLayout& l) { l.kindCode = 2; }, NoPatch, false, false, GateCase::Later},
        {"variant_code_not_4", [](ClipLayout& l) { l.variantCode = 5; }, NoPatch, false, true, GateCase::Own},
        {"indx_behind_the_record", [](ClipLayout& l) { l.following = Following::Indx; }, NoPatch, true, true, GateCase::Own},
        // The JUNK that pads the file lies behind the frame: never reached.
        {"frame_before_any_landmark",
         [](ClipLayout& l) {
             l.following = Following::None;
             l.totalLength = 8000;
         },
         NoPatch, false, true, GateCase::Own},
        {"frame_id_00db", [](ClipLayout& l) { l.frameId = "00db"; }, NoPatch, true, true, GateCase::Own},
        {"frame_id_01dc_is_not_stream_0", [](ClipLayout& l) { l.frameId = "01dc"; }, NoPatch, true, false, GateCase::Later},
        {"frame_tag_1_any_value", [](ClipLayout& l) { l.frames[0][3] = 0xFF; }, NoPatch, true, true, GateCase::Own},
        {"frame_third_byte_not_0", [](ClipLayout& l) { l.frames[0][2] = 0x01; }, NoPatch, true, false, GateCase::Later},
        {"frame_tag_2_value_not_4", [](ClipLayout& l) { l.frames[0][7] = 0x05; }, NoPatch, true, false, GateCase::Later},
        // "strf" one byte off the 48 before the magic: no record at all.
        {"strf_not_48_before_magic", Keep, [](Bytes& b, const Clip& c) { b[c.formatChunk] = 'S'; }, false, false,
         GateCase::Later},
    };
    return cases;
}

class ScanGates : public testing::TestWithParam<GateCase> {};

TEST_P(ScanGates, HandsOverOnlyWhenItsConditionsHold) {
    const GateCase& c = GetParam();
    ClipLayout layout = CodecClip();
    c.layout(layout);
    Clip clip = BuildClip(layout);
    c.patch(clip.bytes, clip);
    const Offset later = LaterRecord(clip);
    auto buffer = Head(clip.bytes);

    const Outcome o = Scan(*buffer);

    EXPECT_EQ(o.result.reportDue, c.headerStep);
    EXPECT_EQ(o.out, c.frameFix ? "Bayer image size updated\n" : "");
    EXPECT_EQ(o.result.changed, c.frameFix);
    EXPECT_EQ(scantest::Le32(*buffer, clip.mainHeader), c.frameFix ? 1920u : 960u);
    if (c.frameFix) {
        EXPECT_FALSE(Contents(*buffer) == clip.bytes);
    } else {
        EXPECT_TRUE(Contents(*buffer) == clip.bytes);
    }
    EXPECT_EQ(o.result.extHeader, c.last == GateCase::None ? OptOffset{}
                                                           : OptOffset{c.last == GateCase::Own ? clip.record : later});
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanGates, testing::ValuesIn(GateCases()),
                         [](const testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

TEST(ScanContainer, UpgradesAnOldRecordThenFixesTheFrame) {
    ClipLayout layout = CodecClip();
    layout.recordSize = 800;
    layout.recordVersion = 5;
    layout.followingSize = 1000;
    const Clip clip = BuildClip(layout);
    auto buffer = Head(clip.bytes);

    const Outcome o = Scan(*buffer);

    EXPECT_TRUE(o.result.changed);
    EXPECT_EQ(o.result.extHeader, OptOffset{clip.record});
    EXPECT_EQ(o.out, "Upgraded\nBayer image size updated\n");
    EXPECT_EQ(CodecExtHeader(*buffer, clip.record).size(), 896u);
    EXPECT_EQ(buffer->bytesRead, clip.bytes.size());
}

// The second record replaces the first: Restore renumbers only it.
TEST(ScanContainer, LaterRecordWins) {
    ClipLayout layout = CodecClip();
    layout.width = 1920;
    layout.height = 1080;
    layout.followingData =
        Join({Bytes(16, 0), LooseRecord(RecordBuilder().Size(20))});
    const Clip clip = BuildClip(layout);
    const Offset second = *clip.following + 8 + 16 + 48;
    auto buffer = Head(clip.bytes);
    PassOptions options;
    options.sizeMode = SizeMode::Restore;

    const Outcome o = Scan(*buffer, options);

    EXPECT_EQ(o.out, "Bayer image size restored\n");
    EXPECT_EQ(o.result.extHeader, OptOffset{second});
    EXPECT_EQ(CodecExtHeader(*buffer, second).version(), 6u);
    EXPECT_EQ(CodecExtHeader(*buffer, clip.record).version(), 7u);
}

// The id in the record's own text comes first; its "size" leaves no room,
// so the real chunk behind the record is never used for an upgrade.
TEST(ScanContainer, LandmarkInsideTheRecordText) {
    for (const char* id : {"JUNK", "indx"}) {
        SCOPED_TRACE(id);
        ClipLayout layout = CodecClip();
        layout.recordSize = 800;
        layout.recordVersion = 5;
        layout.followingSize = 1000;
        // NULs follow the id, so its size reads as 0.
        const std::string text = std::string("shot near the ") + id;
        layout.fillRecord = [&](CodecExtHeader& r) { r.set_log_comment(text); };
        const Clip clip = BuildClip(layout);
        auto buffer = Head(clip.bytes);
        PassOptions options;
        options.fileArgument = "clip.avi";

        const Outcome o = Scan(*buffer, options);

        EXPECT_NE(o.out.find("This file (clip.avi) can't be upgraded"), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("Upgraded"), std::string::npos);
        EXPECT_EQ(CodecExtHeader(*buffer, clip.record).size(), 800u);
    }
}

TEST(ScanContainer, ListsTheFrameMetadataAfterTheFix) {
    ClipLayout layout = CodecClip();
    layout.frames[0] = Join({SampleHeader(), Words({Word(20, 960), Word(21, 544)}),
                             MetadataChunk(0x6000, {Item("ABCD", 'c', "hello world")}), FrameEnd()});
    const Clip clip = BuildClip(layout);
    auto buffer = Head(clip.bytes);
    PassOptions options;
    options.listMetadata = true;

    const Outcome o = Scan(*buffer, options);

    EXPECT_EQ(o.out, "Bayer image size updated\nMetaData in GOP\nABCD c 11\n");
}

// The head ends inside a landmark: what lies past the bytes read is not
// looked at, even when the buffer still holds it.
TEST(ScanContainer, HeadCutInsideALandmark) {
    const Clip clip = BuildClip(CodecClip());
    struct Cut {
        const char* where;
        std::size_t bytesRead;
    };
    const Cut cuts[] = {
        {"inside the handler", clip.streamList + 18},
        {"inside the magic", clip.record + 2},
        {"inside the frame's first words", clip.firstFrame + 7},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.where);
        auto buffer = FileBuffer::Allocate(clip.bytes.size());
        buffer->Load(clip.bytes);
        buffer->bytesRead = static_cast<std::uint32_t>(cut.bytesRead);

        const Outcome o = Scan(*buffer);

        EXPECT_FALSE(o.result.changed);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(std::memcmp(buffer->data(), clip.bytes.data(), clip.bytes.size()), 0);
    }
}

// Every length of a head that the scan changes: a buffer of exactly that
// capacity, and one that still holds the rest of the file behind the bytes
// read, must give the same outcome, and the rest must stay as it was.
TEST(ScanContainer, EveryCutOfTheHead) {
    ClipLayout layout = CodecClip();
    layout.recordSize = 800;
    layout.recordVersion = 5;
    layout.followingSize = 200;
    const Clip clip = BuildClip(layout);
    const std::size_t size = clip.bytes.size();

    for (std::size_t n = 1; n <= size; ++n) {
        auto exact = Head(clip.bytes, n);
        auto roomy = FileBuffer::Allocate(size);
        roomy->Load(clip.bytes);
        roomy->bytesRead = static_cast<std::uint32_t>(n);

        const Outcome a = Scan(*exact);
        const Outcome b = Scan(*roomy);

        ASSERT_EQ(a.out, b.out) << n;
        ASSERT_EQ(a.result.changed, b.result.changed) << n;
        ASSERT_EQ(a.result.extHeader, b.result.extHeader) << n;
        ASSERT_EQ(std::memcmp(exact->data(), roomy->data(), n), 0) << n;
        ASSERT_EQ(std::memcmp(roomy->data() + n, clip.bytes.data() + n, size - n), 0) << n;
        if (!a.result.changed) {
            ASSERT_EQ(std::memcmp(exact->data(), clip.bytes.data(), n), 0) << n;
        }
    }
}

// Nothing of the first file's pass, nor its bytes left in the buffer, is
// taken for the second file's.
TEST(ScanContainer, SecondFileStartsAfresh) {
    const Clip first = BuildClip(CodecClip());
    auto buffer = FileBuffer::Allocate(FILE_BUFFER_SIZE);
    buffer->Load(first.bytes);
    ASSERT_TRUE(Scan(*buffer).result.extHeader);

    // The second file is the first one's head up to the middle of the magic.
    buffer->Load(first.bytes);
    buffer->bytesRead = first.record + 2;
    const Outcome o = Scan(*buffer);

    EXPECT_FALSE(o.result.extHeader);
    EXPECT_FALSE(o.result.changed);
    EXPECT_FALSE(o.result.reportDue);
    EXPECT_EQ(o.out, "");
}

}  // namespace
}  // namespace sw

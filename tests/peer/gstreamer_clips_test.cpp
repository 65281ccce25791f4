// Clips that GStreamer's avimux laid out: behind the stream format it holds
// 536 bytes of JUNK for the OpenDML super index, fewer than twice the
// growth of a 600- or 492-byte record, so only that JUNK's header moves.
//
// GStreamer cannot carry this codec's stream itself: avidemux gives it the
// caps video/x-avi-unknown, which avimux takes on no pad. The builder's
// frames are therefore muxed as a DivX stream whose codec data is the
// record (avimux writes codec data behind the BITMAPINFOHEADER, as this
// codec keeps its record), and the two DX50 codes are then set to VQRX.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer_support.h"

namespace sw::peer {
namespace {


std::string Hex(const Bytes& bytes) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Each buffer GStreamer's avidemux hands on: size and times.
std::string GstreamerBuffers(const fs::path& dir, const std::string& clip) {
    const Ran ran = Shell(dir, "gst-launch-1.0 -v filesrc location=" + Quote(clip) +
                                   " ! avidemux ! identity silent=false ! fakesink 2>&1 | grep -o 'chain .*meta: [^)]*)'");
    return ran.status == 0 ? ran.out : std::string();
}

class GstreamerClip : public Scratch, public testing::WithParamInterface<std::uint32_t> {};

TEST_P(GstreamerClip, UpgradesIntoTheShortJunkAndReadsTheSame) {
    if (const std::string missing = Missing({"gst-launch-1.0", "gst-inspect-1.0", "ffprobe", "mediainfo"});
        !missing.empty()) {
        GTEST_SKIP() << missing << " not found";
    }
    if (Shell(dir_, "gst-inspect-1.0 avimux && gst-inspect-1.0 avidemux").status != 0) {
        GTEST_SKIP() << "GStreamer's AVI plugin not found";
    }
    const std::uint32_t recordSize = GetParam();
    const avi::ClipLayout layout = CameraClip(5, recordSize);
    const avi::Clip source = avi::BuildClip(layout);
    Bytes frames;
    for (const Bytes& f : layout.frames) frames.insert(frames.end(), f.begin(), f.end());
    WriteFile(At("frames.bin"), frames);
    const Bytes record(source.bytes.begin() + source.record, source.bytes.begin() + source.record + recordSize);
    const Ran made = Shell(dir_, "gst-launch-1.0 -q filesrc location=frames.bin blocksize=" +
                                     std::to_string(layout.frames[0].size()) + " ! " +
                                     Quote("video/x-divx,divxversion=5,width=1920,height=1080,framerate=25/1,"
                                           "codec_data=(buffer)" + Hex(record)) +
                                     " ! avimux ! filesink location=" + kClip);
    ASSERT_EQ(made.status, 0) << made.err;

    Bytes muxed = ReadFile(At(kClip));
    std::string why;
    auto facts = ReadFacts(muxed, &why);
    ASSERT_TRUE(facts) << why;
    for (const Offset code : {facts->streamList + 16, facts->formatChunk + 8 + 16}) {
        ASSERT_EQ(std::string(muxed.begin() + code, muxed.begin() + code + 4), "DX50");
        std::copy_n("VQRX", 4, muxed.begin() + code);
    }
    WriteFile(At(kClip), muxed);
    WriteFile(At("before.avi"), muxed);
    ASSERT_EQ(facts->behind, (ChunkAt{"JUNK", facts->record + recordSize, 536}));
    ASSERT_EQ(facts->frames, layout.frames.size());

    EXPECT_EQ(StructureVerdict(muxed, {"TAKE=3"}), "sound");
    const Ran ran = Tool({kClip, "TAKE=3"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, "\nopened: " + FullName(kClip) + "\nAdded metadata\nUpgraded\n");

    const Bytes now = ReadFile(At(kClip));
    const Facts expected = Expected(*facts, Edit::Upgrade);
    const auto after = ReadFacts(now, &why);
    ASSERT_TRUE(after) << why;
    EXPECT_EQ(*after, expected);
    std::vector<Span> spans = UpgradeSpans(*facts);
    spans.push_back({facts->record + 616, 2, "take_number"});
    EXPECT_TRUE(ChangedOnlyIn(muxed, now, spans));
    // Behind the JUNK's header at L + g its filler is as it was.
    const Offset moved = facts->behind.at + 896 - recordSize;
    EXPECT_TRUE(std::equal(muxed.begin() + moved + 8, muxed.end(), now.begin() + moved + 8));

    EXPECT_TRUE(FfprobeShows(At(kClip), expected));
    EXPECT_TRUE(MediaInfoShows(At(kClip), expected));
    const std::string packets = Packets(At("before.avi"));
    ASSERT_NE(packets, "");
    EXPECT_EQ(Packets(At(kClip)), packets);
    EXPECT_EQ(MediaInfoStreams(At(kClip)), MediaInfoStreams(At("before.avi")));
    const std::string buffers = GstreamerBuffers(dir_, "before.avi");
    ASSERT_NE(buffers, "");
    EXPECT_EQ(GstreamerBuffers(dir_, kClip), buffers);
}

INSTANTIATE_TEST_SUITE_P(Peer, GstreamerClip, testing::Values(600u, 492u),
                         [](const testing::TestParamInfo<std::uint32_t>& info) {
                             return "Record" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace sw::peer

#endif

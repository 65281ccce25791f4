// Clips that MEncoder remuxed with -ovc copy: the builder's clip as it is,
// or with a PCM sound stream that ffmpeg put behind the video first and
// MEncoder copies with -oac copy.
//
// What MEncoder 1.5 writes: RIFF "AVI ", LIST hdrl with avih and one LIST
// strl per stream holding only strh and strf: the record is the last thing
// in its stream list, copied byte for byte behind the BITMAPINFOHEADER, and
// nothing is held for an OpenDML super index there (it writes one only for
// files over 1 GiB). Behind hdrl come LIST INFO with ISFT and a JUNK that
// pads the header out to 4096 bytes, then LIST movi and idx1.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "peer_support.h"

namespace sw::peer {
namespace {

const std::vector<std::string> kTags = {"TAKE=3", "REEL=B001"};

// The chunks from `from` to `end`, a list as LIST:type: "avih LIST:strl".
std::string Outline(const Bytes& b, std::size_t from, std::size_t end) {
    std::string out;
    end = std::min(end, b.size());
    for (std::size_t p = from; p + 8 <= end;) {
        const std::uint32_t size = LoadLe32(b.data() + p + 4);
        std::string id(b.begin() + p, b.begin() + p + 4);
        if (id == "LIST" && size >= 4 && p + 12 <= end) id.append(":").append(b.begin() + p + 8, b.begin() + p + 12);
        out.append(out.empty() ? "" : " ").append(id);
        if (size > end - p - 8) return out + " (past its list)";
        p += 8 + size + (size & 1);
    }
    return out;
}

struct MencoderCase {
    std::string name;
    bool sound;
    std::string headerList;  // hdrl's chunks as MEncoder lays them out
};

void PrintTo(const MencoderCase& c, std::ostream* os) { *os << c.name; }

class MencoderClip : public Scratch, public testing::WithParamInterface<MencoderCase> {
protected:
    void SetUp() override {
        Scratch::SetUp();
        missing_ = Missing({"mencoder", "ffmpeg", "ffprobe", "mediainfo"});
    }

    // MEncoder's copy of the builder's clip at kClip, checked to have the
    // layout described above and the record as it was.
    void Remux(const avi::ClipLayout& layout) {
        const MencoderCase& c = GetParam();
        const Bytes source = avi::BuildClip(layout).bytes;
        WriteFile(At("source.avi"), source);
        std::string input = "source.avi";
        if (c.sound) {
            const Ran made = Shell(dir_,
                                   "ffmpeg -nostdin -v error -f lavfi -i anullsrc=r=8000:cl=mono -t 0.16 -c:a pcm_u8 "
                                   "a.wav && ffmpeg -nostdin -v error -i source.avi -i a.wav -map 0:v -map 1:a -c copy "
                                   "sound.avi");
            ASSERT_EQ(made.status, 0) << made.err;
            input = "sound.avi";
        }
        const Ran ran = Shell(dir_, "mencoder -noconfig all -really-quiet " + input + " -ovc copy " +
                                        (c.sound ? "-oac copy" : "-nosound") + " -o " + kClip);
        ASSERT_EQ(ran.status, 0) << ran.out << ran.err;

        remuxed_ = ReadFile(At(kClip));
        std::string why;
        const auto facts = ReadFacts(remuxed_, &why);
        ASSERT_TRUE(facts) << why;
        facts_ = *facts;
        EXPECT_EQ(Outline(remuxed_, 12, remuxed_.size()), "LIST:hdrl LIST:INFO JUNK LIST:movi idx1");
        EXPECT_EQ(Outline(remuxed_, 24, 20 + LoadLe32(remuxed_.data() + 16)), c.headerList);
        const std::uint32_t streamListSize = LoadLe32(remuxed_.data() + facts_.streamList - 4);
        EXPECT_EQ(Outline(remuxed_, facts_.streamList + 4, facts_.streamList + streamListSize), "strh strf");
        ASSERT_EQ(facts_.record + layout.recordSize, facts_.streamList + streamListSize);
        ASSERT_EQ(facts_.formatSize, 40 + layout.recordSize);
        ASSERT_EQ(facts_.frames, layout.frames.size());
        const auto own = ReadFacts(source);
        ASSERT_TRUE(own);
        ASSERT_TRUE(std::equal(source.begin() + own->record, source.begin() + own->record + layout.recordSize,
                               remuxed_.begin() + facts_.record));
        const Probe probe = Ffprobe(At(kClip));
        ASSERT_EQ(probe.streams.size(), c.sound ? 2u : 1u) << probe.ran.err;
        if (c.sound) {
            ASSERT_EQ(probe.streams[1].at("codec_name"), "pcm_u8");
        }
    }

    std::string missing_;
    Bytes remuxed_;
    Facts facts_;
};

// The upgrade takes its room only from the chunk behind the record in its
// own stream list, and MEncoder puts nothing there: strf ends the list, so
// nothing in it can give room, and the clip is left alone.
TEST_P(MencoderClip, OldRecordIsRefusedAndLeftAsItWas) {
    if (!missing_.empty()) GTEST_SKIP() << missing_ << " not found";
    ASSERT_NO_FATAL_FAILURE(Remux(CameraClip(5, 800)));
    const auto stamp = fs::last_write_time(At(kClip)) - std::chrono::hours(24 * 30);
    fs::last_write_time(At(kClip), stamp);

    EXPECT_EQ(StructureVerdict(remuxed_, kTags), "");
    std::vector<std::string> args = {kClip};
    args.insert(args.end(), kTags.begin(), kTags.end());
    const Ran plain = Tool(args);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, "\nopened: " + FullName(kClip) + "\n" + kCannot);
    args.insert(args.end(), {"--strict", "--summary"});
    const Ran strict = Tool(args);
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.out, "\nopened: " + FullName(kClip) + "\n" + kCannot +
                              "1 clips: 0 written, 0 unchanged, 1 skipped, 0 failed\n");

    EXPECT_EQ(ReadFile(At(kClip)), remuxed_);
    EXPECT_EQ(fs::last_write_time(At(kClip)), stamp);
}

TEST_P(MencoderClip, CurrentRecordTakesTagsReadsTheSameAndIsUndone) {
    if (!missing_.empty()) GTEST_SKIP() << missing_ << " not found";
    ASSERT_NO_FATAL_FAILURE(Remux(CameraClip(7, 896)));
    WriteFile(At("before.avi"), remuxed_);

    EXPECT_EQ(StructureVerdict(remuxed_, kTags), "sound");
    std::vector<std::string> args = {kClip, "--undo-log=clip.undo"};
    args.insert(args.end(), kTags.begin(), kTags.end());
    const Ran ran = Tool(args);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, "\nopened: " + FullName(kClip) + "\nAdded metadata\n");

    const Bytes tagged = ReadFile(At(kClip));
    std::string why;
    const auto after = ReadFacts(tagged, &why);
    ASSERT_TRUE(after) << why;
    EXPECT_EQ(*after, facts_);
    EXPECT_TRUE(ChangedOnlyIn(remuxed_, tagged,
                              InRecord(facts_.record, {{616, 2, "take_number"}, TextField(192, 40, "reel_name"),
                                                       TextField(152, 40, "first_reel_name")})));
    const Probe probed = Ffprobe(At(kClip)), was = Ffprobe(At("before.avi"));
    EXPECT_EQ(probed.ran.err, "");
    EXPECT_EQ(probed.streams, was.streams);
    const std::string packets = Packets(At("before.avi"));
    ASSERT_NE(packets, "");
    EXPECT_EQ(Packets(At(kClip)), packets);
    const std::string streams = MediaInfoStreams(At("before.avi"));
    ASSERT_NE(streams, "");
    EXPECT_EQ(MediaInfoStreams(At(kClip)), streams);
    const Ran report = Tool({kClip});
    EXPECT_EQ(report.out, "\nopened: " + FullName(kClip) + "\n" + Report({.reel = "B001", .take = 3}));

    const Ran undo = Tool({"--undo=clip.undo"});
    EXPECT_EQ(undo.status, 0);
    EXPECT_EQ(undo.out, "restored " + FullName(kClip) + "\n");
    EXPECT_EQ(ReadFile(At(kClip)), remuxed_);
}

INSTANTIATE_TEST_SUITE_P(Peer, MencoderClip,
                         testing::Values(MencoderCase{"VideoOnly", false, "avih LIST:strl"},
                                         // The sound's stream list lies behind the record.
                                         MencoderCase{"WithSound", true, "avih LIST:strl LIST:strl"}),
                         [](const testing::TestParamInfo<MencoderCase>& info) { return info.param.name; });

}  // namespace
}  // namespace sw::peer

#endif

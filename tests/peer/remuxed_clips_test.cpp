// Clips that ffmpeg laid out, not this project: a builder clip copied by
// ffmpeg's AVI muxer, then taken through the tool's main paths and read
// back with ffprobe and MediaInfo after every edit.
//
// What ffmpeg 5.1 writes for a video-only copy: RIFF "AVI ", LIST hdrl with
// avih (dwWidth and dwHeight, like rcFrame, are the bitmap's size), LIST
// strl with strh, strf (the BITMAPINFOHEADER with biSize = 40 + the record,
// then the record byte for byte as the stream's extradata) and right behind
// it a JUNK chunk held for the OpenDML super index: 24 + 16 * max(16,
// (N - 32) / 16) data bytes for -reserve_index_space N, 4120 by default and
// 280 at the least, beginning 04 00 00 00 00 00 00 00 "00dc" and zero from
// there on. Behind the stream list come a JUNK with "odml" "dmlh", a LIST
// INFO with ISFT, padding JUNK, then LIST movi and idx1.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "peer_support.h"

namespace sw::peer {
namespace {

const std::string kListing = "MetaData in GOP\nREEL c 4\nTIMC c 11\nTAKE L 4\n";

class Remuxed : public Scratch {
protected:
    void SetUp() override {
        Scratch::SetUp();
        missing_ = Missing({"ffmpeg", "ffprobe", "mediainfo"});
    }

    // ffmpeg's copy of the builder's clip, at kClip, checked to have the
    // layout described above with a reserve of `reserved` data bytes.
    void Remux(const avi::ClipLayout& layout, std::optional<int> reserve, std::uint32_t reserved) {
        const Bytes source = avi::BuildClip(layout).bytes;
        WriteFile(At("source.avi"), source);
        std::string command = "ffmpeg -nostdin -v error -i source.avi -map 0 -c:v copy";
        if (reserve) command += " -reserve_index_space " + std::to_string(*reserve);
        const Ran ran = Shell(dir_, command + " " + kClip);
        ASSERT_EQ(ran.status, 0) << ran.err;
        ASSERT_EQ(ran.err, "");

        remuxed_ = ReadFile(At(kClip));
        std::string why;
        const auto facts = ReadFacts(remuxed_, &why);
        ASSERT_TRUE(facts) << why;
        const auto own = ReadFacts(source);
        ASSERT_TRUE(own);
        ASSERT_EQ(facts->behind, (ChunkAt{"JUNK", facts->record + layout.recordSize, reserved}));
        ASSERT_EQ(facts->formatSize, 40 + layout.recordSize);
        ASSERT_EQ(facts->frames, layout.frames.size());
        ASSERT_TRUE(std::equal(source.begin() + own->record, source.begin() + own->record + layout.recordSize,
                               remuxed_.begin() + facts->record));
        facts_ = *facts;
    }

    // Runs the tool and checks its messages and the exit value, and that the
    // structure check has `verdict` for the edit (none: no edit at all).
    void Run(const std::vector<std::string>& options, const std::string& messages,
             const std::string& verdict = "sound") {
        EXPECT_EQ(StructureVerdict(ReadFile(At(kClip)), options), verdict);
        std::vector<std::string> args = {kClip};
        args.insert(args.end(), options.begin(), options.end());
        const Ran ran = Tool(args);
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.out, "\nopened: " + FullName(kClip) + "\n" + messages);
    }

    // The file as the last step left it must show `expected` to every
    // reader, and differ from `before` only in `spans`.
    void ExpectEdited(const Bytes& before, const Facts& expected, const std::vector<Span>& spans) {
        const Bytes now = ReadFile(At(kClip));
        std::string why;
        const auto facts = ReadFacts(now, &why);
        ASSERT_TRUE(facts) << why;
        EXPECT_EQ(*facts, expected);
        EXPECT_TRUE(ChangedOnlyIn(before, now, spans));
        EXPECT_TRUE(FfprobeShows(At(kClip), expected));
        EXPECT_TRUE(MediaInfoShows(At(kClip), expected));
        // Every packet as it was.
        WriteFile(At("before.avi"), before);
        const std::string packets = Packets(At("before.avi"));
        EXPECT_NE(packets, "");
        EXPECT_EQ(Packets(At(kClip)), packets);
    }

    // Runs the tool on a file it must leave as it is, and not even write.
    void RunUnchanged(const std::vector<std::string>& options, const std::string& messages) {
        const Bytes before = ReadFile(At(kClip));
        const auto stamp = fs::last_write_time(At(kClip)) - std::chrono::hours(24 * 30);
        fs::last_write_time(At(kClip), stamp);
        Run(options, messages, "");
        EXPECT_EQ(ReadFile(At(kClip)), before);
        EXPECT_EQ(fs::last_write_time(At(kClip)), stamp);
    }

    std::string missing_;
    Bytes remuxed_;
    Facts facts_;
};

struct UpgradeCase {
    std::string name;
    std::uint32_t version, recordSize;
    std::optional<int> reserve;  // -reserve_index_space; ffmpeg's default when unset
    std::uint32_t reserved;      // the JUNK data that ffmpeg lays out for it
    std::vector<std::string> tags;
    std::vector<Span> tagFields;  // relative to the record
    std::optional<Shown> upgraded;  // the later report; unset when refused
};

void PrintTo(const UpgradeCase& c, std::ostream* os) { *os << c.name; }

class RemuxedOldRecord : public Remuxed, public testing::WithParamInterface<UpgradeCase> {};

TEST_P(RemuxedOldRecord, UpgradesWhereThereIsRoomAndReportsTheTags) {
    if (!missing_.empty()) GTEST_SKIP() << missing_ << " not found";
    const UpgradeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Remux(CameraClip(c.version, c.recordSize), c.reserve, c.reserved));

    if (!c.upgraded) {
        RunUnchanged(c.tags, kCannot);
        return;
    }
    Run(c.tags, std::string(c.tags.empty() ? "" : "Added metadata\n") + "Upgraded\n");
    std::vector<Span> spans = UpgradeSpans(facts_);
    const std::vector<Span> tagSpans = InRecord(facts_.record, c.tagFields);
    spans.insert(spans.end(), tagSpans.begin(), tagSpans.end());
    ASSERT_NO_FATAL_FAILURE(ExpectEdited(remuxed_, Expected(facts_, Edit::Upgrade), spans));

    // Now current and with room to spare: no message, the report.
    RunUnchanged({}, Report(*c.upgraded));
}

INSTANTIATE_TEST_SUITE_P(
    Peer, RemuxedOldRecord,
    testing::Values(
        UpgradeCase{"DefaultReserveWithTags", 5, 800, std::nullopt, 4120, {"TAKE=3", "REEL=A001"},
                    {{616, 2, "take_number"}, TextField(192, 40, "reel_name"), TextField(152, 40, "first_reel_name")},
                    Shown{.reel = "A001", .take = 3}},
        UpgradeCase{"SmallestReserve", 5, 800, 1, 280, {"SCEN=42"}, {{616, 6, "take, shot and scene numbers"}},
                    Shown{.take = 1, .shot = 1, .scene = 42}},
        UpgradeCase{"LargeReserve", 5, 800, 65536, 65528, {}, {}, Shown{}},
        // Short enough that the record lacks its white balance, which comes
        // out as zeros and is flagged.
        UpgradeCase{"ShortRecordInALargerReserve", 4, 508, 1000, 984, {}, {},
                    Shown{.gains = "0.000,0.000,0.000", .flags = "5 ( Active WB )"}},
        // 280 bytes cannot give up 388 and keep more than 48.
        UpgradeCase{"ShortRecordInTheSmallestReserve", 4, 508, 300, 280, {"TAKE=3"}, {}, std::nullopt},
        // The 144 bytes moved fill the reserve to its last byte.
        UpgradeCase{"MoveFillsTheSmallestReserve", 5, 752, 300, 280, {}, {}, Shown{}},
        // Room enough by the size test, but the 196 bytes moved would land
        // past the reserve's end, on the odml chunk behind the stream list:
        // only the reserve's header moves, as its content is filler.
        UpgradeCase{"MoveWouldOverrunTheReserve", 5, 700, 300, 280, {}, {}, Shown{}},
        // The id moves 4 bytes on and its new size lands behind it, past
        // twice the growth.
        UpgradeCase{"GrowthOfFour", 5, 892, std::nullopt, 4120, {"TAKE=3"}, {{616, 2, "take_number"}},
                    Shown{.take = 3}}),
    [](const testing::TestParamInfo<UpgradeCase>& info) { return info.param.name; });

// ffmpeg's copy with a sound stream mapped first: the pass takes only the
// first stream list, so the clip is left alone, and said to be only where a
// long option asks.
TEST_F(Remuxed, ACodecStreamMappedBehindSoundIsLeftAloneAndNamed) {
    if (!missing_.empty()) GTEST_SKIP() << missing_ << " not found";
    WriteFile(At("source.avi"), avi::BuildClip(CameraClip(5, 800)).bytes);
    const Ran made = Shell(dir_,
                           "ffmpeg -nostdin -v error -f lavfi -i anullsrc=r=8000:cl=mono -t 0.2 -c:a pcm_u8 a.wav && "
                           "ffmpeg -nostdin -v error -i source.avi -i a.wav -map 1:a -map 0:v -c copy " + kClip);
    ASSERT_EQ(made.status, 0) << made.err;
    Probe probe = Ffprobe(At(kClip));
    ASSERT_EQ(probe.streams.size(), 2u);
    ASSERT_EQ(probe.streams[0]["codec_type"], "audio");
    ASSERT_EQ(probe.streams[1]["codec_tag_string"], "VQRX");

    RunUnchanged({"TAKE=3", "REEL=B001"}, "");
    const Bytes before = ReadFile(At(kClip));
    const Ran strict = Tool({kClip, "TAKE=3", "REEL=B001", "--strict", "--summary"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.out, "\nopened: " + FullName(kClip) + "\n1 clips: 0 written, 0 unchanged, 1 skipped, 0 failed\n");
    const Ran report = Tool({kClip, "--report"});
    EXPECT_NE(report.out.find(" Codec clip : no\n Reason : this codec's stream is not the first stream; not handled\n"),
              std::string::npos)
        << report.out;
    EXPECT_EQ(ReadFile(At(kClip)), before);
}

TEST_F(Remuxed, HalfSizeClipIsDoubledThenRestored) {
    if (!missing_.empty()) GTEST_SKIP() << missing_ << " not found";
    ASSERT_NO_FATAL_FAILURE(Remux(CameraClip(7, 896, 960, 540), std::nullopt, 4120));
    ASSERT_EQ(facts_.width, 960u);
    ASSERT_EQ(facts_.frameRight, 960u);

    Run({"-n"}, "Bayer image size updated\n" + Report());
    const Facts doubled = Expected(facts_, Edit::Double);
    ASSERT_NO_FATAL_FAILURE(ExpectEdited(remuxed_, doubled, SizeFixSpans(facts_, false)));
    EXPECT_EQ(doubled.width, 1920u);

    // Announced at twice its frames now, so a second -n leaves it alone.
    RunUnchanged({"-n"}, Report());

    const Bytes before = ReadFile(At(kClip));
    Run({"-o"}, "Bayer image size restored\n" + Report());
    ASSERT_NO_FATAL_FAILURE(ExpectEdited(before, Expected(doubled, Edit::Restore), SizeFixSpans(doubled, true)));
    // Back to ffmpeg's bytes but for the version that marks the restore.
    EXPECT_TRUE(ChangedOnlyIn(remuxed_, ReadFile(At(kClip)), {{facts_.record + 8, 4, "version"}}));
}

TEST_F(Remuxed, ListsTheFirstFrameItemsAfterAnUpgrade) {
    if (!missing_.empty()) GTEST_SKIP() << missing_ << " not found";
    avi::ClipLayout layout = CameraClip(5, 800);
    layout.frames[0] = avi::Join({avi::SampleHeader(), avi::Words({avi::Word(20, 960), avi::Word(21, 544)}),
                                  avi::MetadataChunk(0x6000, {avi::Item("REEL", 'c', "A001"),
                                                              avi::Item("TIMC", 'c', "01:00:00:00"),
                                                              avi::Item("TAKE", 'L', std::string_view("\3\0\0\0", 4))}),
                                  avi::FrameEnd()});
    ASSERT_NO_FATAL_FAILURE(Remux(layout, std::nullopt, 4120));

    Run({"-l"}, "Upgraded\n" + kListing);
    ASSERT_NO_FATAL_FAILURE(ExpectEdited(remuxed_, Expected(facts_, Edit::Upgrade), UpgradeSpans(facts_)));

    RunUnchanged({"-l"}, kListing + Report());
}

}  // namespace
}  // namespace sw::peer

#endif

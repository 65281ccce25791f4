// Every kind of edit the tool makes, checked from outside: the clip keeps a
// sound chunk tree and every byte it had outside the edited fields, ffprobe
// still reads every packet, and MediaInfo finds the chunk behind strf where
// the edit put it.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "peer_support.h"

namespace sw::peer {
namespace {

struct EditCase {
    std::string name;
    avi::ClipLayout layout;
    std::vector<std::string> options;  // after the file name
    std::string messages;              // after the "opened" line
    Edit edit;
    std::vector<Span> tagFields;  // relative to the record
};

avi::ClipLayout Camera(std::uint32_t version, std::uint32_t size, avi::Following following,
                       std::uint32_t followingSize, std::uint32_t width, std::uint32_t height) {
    avi::ClipLayout l = CameraClip(version, size, width, height);
    l.following = following;
    l.followingSize = followingSize;
    return l;
}

// An OpenDML clip: a super index of 4120 bytes behind the record with
// `entries` in use, each pointing at a standard index of its frames.
avi::ClipLayout OpenDml(std::uint32_t entries) {
    avi::ClipLayout l = Camera(5, 800, avi::Following::Indx, 4120, 1920, 1080);
    l.superIndexEntries = entries;
    l.frames.assign(8, avi::DefaultFrame(960, 544));
    return l;
}

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

std::vector<Span> Allowed(const Facts& before, const EditCase& c) {
    std::vector<Span> spans = InRecord(before.record, c.tagFields);
    std::vector<Span> own;
    if (c.edit == Edit::Upgrade) own = UpgradeSpans(before);
    if (c.edit == Edit::Double || c.edit == Edit::Restore) own = SizeFixSpans(before, c.edit == Edit::Restore);
    spans.insert(spans.end(), own.begin(), own.end());
    return spans;
}


class EditedClip : public Scratch, public testing::WithParamInterface<EditCase> {
protected:
    // Writes the case's clip and runs the tool on it as a user would.
    void RunEdit() {
        const EditCase& c = GetParam();
        before_ = avi::BuildClip(c.layout).bytes;
        std::string why;
        const auto facts = ReadFacts(before_, &why);
        ASSERT_TRUE(facts) << "the fixture itself: " << why;
        beforeFacts_ = *facts;
        expected_ = Expected(beforeFacts_, c.edit);

        // Every edit here is one the structure check lets through.
        EXPECT_EQ(StructureVerdict(before_, c.options), "sound");
        WriteFile(At(kClip), before_);
        std::vector<std::string> args = {kClip};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Ran ran = Tool(args);
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.out, "\nopened: " + FullName(kClip) + "\n" + c.messages);
        after_ = ReadFile(At(kClip));
    }

    Bytes before_, after_;
    Facts beforeFacts_, expected_;
};

TEST_P(EditedClip, KeepsASoundTreeAndEveryByteOutsideTheEditedFields) {
    ASSERT_NO_FATAL_FAILURE(RunEdit());
    std::string why;
    const auto facts = ReadFacts(after_, &why);
    ASSERT_TRUE(facts) << why;
    EXPECT_EQ(*facts, expected_);
    EXPECT_TRUE(ChangedOnlyIn(before_, after_, Allowed(beforeFacts_, GetParam())));

    if (GetParam().edit == Edit::Upgrade) {
        // The chunk head moved whole and the record's new bytes are empty.
        const Offset L = beforeFacts_.behind.at;
        const std::uint32_t g = 896 - beforeFacts_.recordSize;
        EXPECT_TRUE(std::equal(before_.begin() + L, before_.begin() + L + 4, after_.begin() + L + g));
        EXPECT_TRUE(std::equal(before_.begin() + L + 8, before_.begin() + L + g, after_.begin() + L + g + 8));
        EXPECT_TRUE(std::all_of(after_.begin() + L, after_.begin() + L + g, [](std::uint8_t b) { return b == 0; }));
    }
}

TEST_P(EditedClip, FfprobeStillReadsEveryPacket) {
    if (!Available("ffprobe")) GTEST_SKIP() << "ffprobe not found";
    ASSERT_NO_FATAL_FAILURE(RunEdit());
    EXPECT_TRUE(FfprobeShows(At(kClip), expected_));
}

TEST_P(EditedClip, MediaInfoFindsTheChunkBehindStrfWithItsNewSize) {
    if (!Available("mediainfo")) GTEST_SKIP() << "mediainfo not found";
    ASSERT_NO_FATAL_FAILURE(RunEdit());
    EXPECT_TRUE(MediaInfoShows(At(kClip), expected_));
}

// No edit touches a packet or, but for the announced sizes, a stream.
TEST_P(EditedClip, ReadersFindTheSamePacketsAndStreams) {
    if (const std::string missing = Missing({"ffprobe", "mediainfo"}); !missing.empty()) {
        GTEST_SKIP() << missing << " not found";
    }
    ASSERT_NO_FATAL_FAILURE(RunEdit());
    WriteFile(At("before.avi"), before_);
    const std::string packets = Packets(At("before.avi"));
    ASSERT_NE(packets, "");
    EXPECT_EQ(Packets(At(kClip)), packets);
    if (GetParam().edit == Edit::Upgrade || GetParam().edit == Edit::Tags) {
        EXPECT_EQ(MediaInfoStreams(At(kClip)), MediaInfoStreams(At("before.avi")));
    }
}

const std::string kPlainReport = Report();

INSTANTIATE_TEST_SUITE_P(
    Peer, EditedClip,
    testing::Values(
        EditCase{"UpgradeIntoJunk",
                 Camera(5, 800, avi::Following::Junk, 4096, 1920, 1080),
                 {"TAKE=3", "REEL=A001"},
                 "Added metadata\nUpgraded\n",
                 Edit::Upgrade,
                 {{616, 2, "take_number"}, TextField(192, 40, "reel_name"), TextField(152, 40, "first_reel_name")}},
        EditCase{"UpgradeIntoIndx",
                 [] {
                     avi::ClipLayout l = Camera(4, 600, avi::Following::Indx, 2000, 1920, 1080);
                     l.audio = avi::Audio::After;
                     return l;
                 }(),
                 {},
                 "Upgraded\n",
                 Edit::Upgrade,
                 {}},
        // Entries in use past the first move with the index's head; the
        // readers find the frames' key flags only through them.
        EditCase{"UpgradeIntoASuperIndexWithOneEntryInUse", OpenDml(1), {}, "Upgraded\n", Edit::Upgrade, {}},
        EditCase{"UpgradeIntoASuperIndexWithTwoEntriesInUse", OpenDml(2), {}, "Upgraded\n", Edit::Upgrade, {}},
        EditCase{"UpgradeIntoASuperIndexWithFourEntriesInUse", OpenDml(4), {"TAKE=3"}, "Added metadata\nUpgraded\n",
                 Edit::Upgrade, {{616, 2, "take_number"}}},
        EditCase{"TagsOnACurrentClip",
                 Camera(7, 896, avi::Following::Junk, 4096, 1920, 1080),
                 {"SCEN=42", "TIMC=01:00:00:00", "LOGC=second unit"},
                 "Added metadata\n",
                 Edit::Tags,
                 {{616, 6, "take, shot and scene numbers"},
                  TextField(136, 16, "timecode"),
                  TextField(120, 16, "first_timecode"),
                  TextField(232, 256, "log_comment")}},
        EditCase{"DoubleAHalfSizeClip",
                 Camera(7, 896, avi::Following::Junk, 4096, 960, 540),
                 {"-n"},
                 "Bayer image size updated\n" + kPlainReport,
                 Edit::Double,
                 {}},
        EditCase{"RestoreADoubledClip",
                 Camera(7, 896, avi::Following::Junk, 4096, 1920, 1080),
                 {"-o"},
                 "Bayer image size restored\n" + kPlainReport,
                 Edit::Restore,
                 {}}),
    [](const testing::TestParamInfo<EditCase>& info) { return info.param.name; });

using ReaderCheck = Scratch;

// The checks above must have teeth: a record grown over a chunk head that
// was left where it was is what the readers pass over in silence.
TEST_F(ReaderCheck, FailsOnAChunkHeadThatWasNotMoved) {
    if (!Available("mediainfo")) GTEST_SKIP() << "mediainfo not found";
    Bytes bytes = avi::BuildClip(Camera(5, 800, avi::Following::Junk, 4096, 1920, 1080)).bytes;
    const auto before = ReadFacts(bytes);
    ASSERT_TRUE(before);
    const Facts expected = Expected(*before, Edit::Upgrade);
    StoreLe32(bytes.data() + before->formatChunk + 4, expected.formatSize);
    StoreLe32(bytes.data() + before->formatChunk + 8, expected.biSize);
    StoreLe32(bytes.data() + before->record + 4, 896);
    StoreLe32(bytes.data() + before->record + 8, 7);
    WriteFile(At(kClip), bytes);

    const auto facts = ReadFacts(bytes);
    EXPECT_FALSE(facts && *facts == expected);
    EXPECT_FALSE(MediaInfoShows(At(kClip), expected));
}

// ...and a super index entry lost on the way is what they both notice.
TEST_F(ReaderCheck, NoticesASuperIndexEntryLost) {
    if (const std::string missing = Missing({"ffprobe", "mediainfo"}); !missing.empty()) {
        GTEST_SKIP() << missing << " not found";
    }
    const avi::Clip clip = avi::BuildClip(OpenDml(2));
    Bytes lost = clip.bytes;
    std::fill_n(lost.begin() + *clip.following + 8 + 24 + 16, 16, 0);  // the second entry
    WriteFile(At("whole.avi"), clip.bytes);
    WriteFile(At("lost.avi"), lost);
    EXPECT_NE(Packets(At("lost.avi")), Packets(At("whole.avi")));
    EXPECT_NE(MediaInfoStreams(At("lost.avi")), MediaInfoStreams(At("whole.avi")));
}

}  // namespace
}  // namespace sw::peer

#endif

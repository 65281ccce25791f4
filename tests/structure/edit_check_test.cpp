#include "structure/edit_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/output.h"
#include "scan/container_scan.h"
#include "scan/edit_targets.h"
#include "structure/chunk_walk.h"
#include "tests/support/scan_support.h"
#include "tests/support/structure_heads.h"
#include "tools/avi_builder.h"

namespace sw::structure {
namespace {

using namespace avi;

constexpr std::uint8_t kMagic[4] = {0x78, 0x56, 0x34, 0x12};

// What the scan records on its way, found here by its own patterns over
// the head as read: the first main header and stream list, the record last
// met before the first JUNK or indx id behind a usable record (where the
// header step runs), and that id when the step upgraded the record.
EditTargets Targets(const Bytes& before, const Bytes& after, OptOffset lastRecord) {
    auto is = [&](std::size_t p, const void* s, std::size_t n) {
        return p + n <= before.size() && std::memcmp(before.data() + p, s, n) == 0;
    };
    auto le32 = [&](const Bytes& b, std::size_t p) { return p + 4 <= b.size() ? LoadLe32(b.data() + p) : 0u; };
    EditTargets t;
    OptOffset record;
    for (std::size_t p = 0; p < before.size(); ++p) {
        if (!t.mainHeader && is(p, "hdrlavih", 8)) t.mainHeader = static_cast<Offset>(p + 44);
        if (!t.streamList && is(p, "strlstrh", 8)) t.streamList = static_cast<Offset>(p);
        if (record && p >= 8 && is(p - 8, "00d", 3) && is(p, "\x00\x01\x00", 3)) break;  // the first frame
        if (p >= 48 && is(p, kMagic, 4) && is(p - 48, "strf", 4)) record = static_cast<Offset>(p);
        if (record && le32(before, *record + 12) == 1 && le32(before, *record + 16) == 4 &&
            (is(p, "JUNK", 4) || is(p, "indx", 4))) {
            t.headerFormat = *record - 48;
            if (le32(before, *record + 8) < 6 && le32(after, *record + 8) == 7) t.following = static_cast<Offset>(p);
            break;
        }
    }
    if (lastRecord) t.lastFormat = *lastRecord - 48;
    return t;
}

// A head in a buffer of its own size, as the tool's pass left it (or as
// read), with the changes the buffer recorded.
struct Pass {
    std::unique_ptr<FileBuffer> buffer;
    std::uint64_t fileSize = 0;
    std::string out;
    EditTargets targets;

    std::vector<ChangedRange> Changed() const { return buffer->ChangedRanges(); }
    EditCheck Check(std::optional<ChangedRange> extra = std::nullopt) const {
        std::vector<ChangedRange> changed = Changed();
        if (extra) changed.push_back(*extra);
        return CheckEdit(buffer->bytes(), changed, fileSize, targets);
    }
};

// The first `head` bytes (all when 0) of `file`, and the tool's real pass
// over them unless told not to.
Pass RunPass(const Bytes& file, const scantest::PassOptions& options, std::size_t head = 0, bool scan = true) {
    Pass pass;
    pass.fileSize = file.size();
    pass.buffer = scantest::Head(file, head ? head : file.size());
    const Bytes before = scantest::Contents(*pass.buffer);
    if (!scan) {
        pass.targets = Targets(before, before, std::nullopt);
        return pass;
    }
    OutputCapture capture;
    const ScanResult result = scantest::ScanPrinted(*pass.buffer, options);
    pass.out = capture.text();
    // What the tool checks against is what the pass recorded; it must be
    // what the patterns above find.
    pass.targets = EditTargetsOf(result.landmarks);
    const EditTargets found = Targets(before, scantest::Contents(*pass.buffer), result.extHeader);
    EXPECT_EQ(pass.targets.mainHeader, found.mainHeader);
    EXPECT_EQ(pass.targets.streamList, found.streamList);
    EXPECT_EQ(pass.targets.headerFormat, found.headerFormat);
    EXPECT_EQ(pass.targets.following, found.following);
    EXPECT_EQ(pass.targets.lastFormat, found.lastFormat);
    return pass;
}

scantest::PassOptions Options(std::vector<std::string> tags, SizeMode mode = SizeMode::New) {
    scantest::PassOptions o;
    o.fileArgument = "clip.avi";
    o.sizeMode = mode;
    o.tagArguments = std::move(tags);
    return o;
}

ClipLayout Old() { return OldRecordLayout(); }

const std::string kUpgraded = "Upgraded\n";

// The real pass over heads where it is steered wrong, and over the ones it
// must go on editing: what it prints shows the edit it made, the check
// decides whether that edit may be written. Besides the shared heads, two
// only a pass in memory takes: a head cut inside movi, and one sized by the
// check's own limit.
TEST(EditCheck, OfTheRealPass) {
    struct Case {
        testing_support::StructureHead head;
        std::size_t headBytes = 0;  // all of the file when 0
    };
    std::vector<Case> cases;
    for (testing_support::StructureHead& h : testing_support::StructureHeads()) cases.push_back({std::move(h)});
    {
        ClipLayout l = Old();
        l.width = 960;
        l.height = 540;
        l.frames = {DefaultFrame(), DefaultFrame()};
        const Clip clip = BuildClip(l);
        cases.push_back({{"upgrade and size doubled in a head that ends inside movi", clip.bytes, {}, false,
                          kUpgraded + "Bayer image size updated\n", "sound", "the edit keeps the chunk tree whole"},
                         clip.firstFrame + 40});
    }
    {
        ClipLayout l = Old();
        l.following = Following::None;
        l.beforeMovi = {JunkChunk(4096)};
        // RIFF, these, hdrl, avih, strl and strh come before it.
        l.beforeHeaderList.assign(ChunkWalk::CAPACITY - 6, JunkChunk(2));
        cases.push_back({{"the strf that grows out of its list is the last chunk the check follows", BuildClip(l).bytes,
                          {}, false, kUpgraded, "broken", "the edit would leave a chunk running past the end of its list"}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head.name);
        const Pass pass =
            RunPass(c.head.file, Options(c.head.tags, c.head.restore ? SizeMode::Restore : SizeMode::New), c.headBytes);
        EXPECT_EQ(pass.out, c.head.passOut);
        const std::vector<ChangedRange> changed = pass.Changed();
        ASSERT_FALSE(changed.empty());
        const EditCheck check = pass.Check();
        EXPECT_EQ(VerdictName(check.verdict), c.head.verdict);
        EXPECT_EQ(check.reason, c.head.reason);
        if (check.verdict == EditVerdict::Broken) {
            // The offset named is one the edit wrote, or the id of a chunk
            // whose header it wrote.
            ASSERT_TRUE(check.at);
            bool written = false;
            for (const ChangedRange& r : changed) written |= *check.at + 8 > r.offset && *check.at < r.offset + r.after.size();
            EXPECT_TRUE(written) << *check.at;
        }
    }
}

// Every growth the upgrade takes, through the real pass and the check: what
// the pass writes the check lets through, and what the pass refuses it
// refuses before anything changes.
TEST(EditCheck, OfEveryGrowthThePassTakes) {
    const std::string cannot = "This file (clip.avi) can't be upgraded, please send a sample to Vantric support\n";
    struct Case {
        const char* name;
        std::uint32_t recordSize;
        Following following;
        std::uint32_t followingSize;
        bool written;
        std::uint32_t indexEntries = 0;
    };
    const Case cases[] = {
        // Its new size lands past twice the growth: L + 8 to L + 11.
        {"growth 4 behind JUNK", 892, Following::Junk, 4096, true},
        {"growth 8 behind JUNK", 888, Following::Junk, 4096, true},
        {"growth 16 behind JUNK", 880, Following::Junk, 4096, true},
        {"growth 48 behind JUNK", 848, Following::Junk, 4096, true},
        {"growth 96 behind JUNK", 800, Following::Junk, 4096, true},
        // Only a size of 65,536 or more changes the bytes past L + 12.
        {"growth 6 behind a JUNK of 70,000 bytes", 890, Following::Junk, 70000, true},
        // Only the header of a JUNK shorter than twice the growth moves.
        {"growth 296 behind a JUNK of 536 bytes", 600, Following::Junk, 536, true},
        {"growth 404 behind a JUNK of 536 bytes", 492, Following::Junk, 536, true},
        // RIFF pads an odd strf, so the chunk does not start at the record's end.
        {"growth 5", 891, Following::Junk, 4096, false},
        {"growth 7", 889, Following::Junk, 4096, false},
        {"growth 9", 887, Following::Junk, 4096, false},
        {"indx growth 16", 880, Following::Indx, 2000, false},
        {"indx growth 46", 850, Following::Indx, 2000, false},
        // A super index's entries in use move with its head when they all
        // lie in the moved block.
        {"indx growth 96, one entry in use", 800, Following::Indx, 4120, true, 1},
        {"indx growth 96, two entries in use", 800, Following::Indx, 4120, true, 2},
        {"indx growth 96, four entries in use", 800, Following::Indx, 4120, true, 4},
        {"indx growth 96, five entries in use", 800, Following::Indx, 4120, false, 5},
        {"indx growth 48, two entries in use", 848, Following::Indx, 4120, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipLayout l = Old();
        l.recordSize = c.recordSize;
        l.following = c.following;
        l.followingSize = c.followingSize;
        l.superIndexEntries = c.indexEntries;
        l.frames.assign(8, DefaultFrame());
        const Pass pass = RunPass(BuildClip(l).bytes, Options({}));
        if (!c.written) {
            EXPECT_EQ(pass.out, cannot);
            EXPECT_TRUE(pass.Changed().empty());
            continue;
        }
        EXPECT_EQ(pass.out, kUpgraded);
        const EditCheck check = pass.Check();
        EXPECT_EQ(VerdictName(check.verdict), "sound");
        EXPECT_EQ(check.reason, "the edit keeps the chunk tree whole");
    }
}

// For a growth below 8 the upgrade may change the taken chunk up to the end
// of the size it writes at L + g + 4, and not a byte further.
// A growth below 8 and a chunk too short for its growth (only the header
// moves): in both the moved header is the last byte the upgrade may change.
TEST(EditCheck, OfASmallGrowthAllowsTheMovedHeaderAndNoMore) {
    struct Case {
        const char* name;
        std::uint32_t recordSize;
        std::uint32_t followingSize;
    };
    for (const Case& c : {Case{"growth of 4", 892, 4096}, Case{"header only behind a short JUNK", 600, 536}}) {
        ClipLayout l = Old();
        l.recordSize = c.recordSize;
        l.followingSize = c.followingSize;
        const Clip clip = BuildClip(l);
        const Offset moved = *clip.following + (896 - c.recordSize);
        for (const bool past : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (past ? ": a byte past the moved header" : ": the upgrade as made"));
            Pass p = RunPass(clip.bytes, Options({}));
            ASSERT_EQ(p.out, kUpgraded);
            if (past) p.buffer->StoreByte(moved + 8, 1);
            const EditCheck check = p.Check();
            EXPECT_EQ(check.verdict, past ? EditVerdict::Broken : EditVerdict::Sound);
            if (past) {
                EXPECT_EQ(check.reason, "the upgrade changes the chunk behind the record past the part it takes over");
                EXPECT_EQ(check.at, std::optional<std::uint64_t>(moved + 8));
            }
        }
    }
}

// Edits the pass does not make, written through the buffer on top of a
// sound upgrade (or on the head as read), to show what the check holds
// against.
TEST(EditCheck, OfHandMadeEdits) {
    const Clip clip = BuildClip(Old());
    const Offset junk = *clip.following;
    const Offset moved = junk + 96;
    const std::uint32_t K = LoadLe32(clip.bytes.data() + junk + 4);
    static const std::uint8_t kByte[1] = {0};

    struct Case {
        const char* name;
        bool upgraded;  // on top of the pass's upgrade, or on the head as read
        std::function<void(Pass&)> edit;
        EditVerdict verdict;
        std::string_view reason;
        std::optional<std::uint64_t> at;
        std::optional<ChangedRange> extra = std::nullopt;  // told of beside the recorded ones
    };
    const std::vector<Case> cases = {
        {"the upgrade as the pass made it", true, [](Pass&) {}, EditVerdict::Sound,
         "the edit keeps the chunk tree whole", std::nullopt},
        {"the moved chunk keeps its old size", true, [&](Pass& p) { p.buffer->StoreLe32(moved + 4, K); },
         EditVerdict::Broken, "the edit would leave a chunk running past the end of its list", moved},
        {"the upgrade told of without the chunk it takes over", true, [](Pass& p) { p.targets.following.reset(); },
         EditVerdict::Broken, "the record the edit changes runs past the end of its strf chunk", junk},
        {"a byte changed past the part of the chunk the upgrade takes over", true,
         [&](Pass& p) { p.buffer->StoreByte(moved + 8 + 200, 1); }, EditVerdict::Broken,
         "the upgrade changes the chunk behind the record past the part it takes over", moved + 8 + 200},
        {"the movi list header overwritten", true, [&](Pass& p) { p.buffer->Fill(clip.movi - 8, 0, 12); },
         EditVerdict::Broken, "the edit changes bytes outside the chunks it means to change", clip.movi - 8},
        {"a strf that swallows the chunk behind it", false,
         [&](Pass& p) {
             p.buffer->StoreLe32(clip.formatChunk + 4, 40 + 800 + 8 + K);
             p.targets.headerFormat = clip.formatChunk;
         },
         EditVerdict::Broken, "a chunk the edit does not mean to change would move, resize or change its id",
         clip.formatChunk},
        {"a range whose bytes as read and as edited differ in number", true, [](Pass&) {}, EditVerdict::Broken,
         "a changed range holds fewer or more bytes as read than as edited", 0,
         ChangedRange{0, {}, {kByte, 1}}},
        {"a changed range outside the head", true, [](Pass&) {}, EditVerdict::Broken,
         "a changed range lies outside the head", clip.bytes.size(),
         ChangedRange{static_cast<Offset>(clip.bytes.size()), {kByte, 1}, {kByte, 1}}},
        {"nothing changed", false, [](Pass&) {}, EditVerdict::Sound, "the edit changes nothing", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pass p = RunPass(clip.bytes, Options({}), 0, c.upgraded);
        if (c.upgraded) {
            ASSERT_EQ(p.out, kUpgraded);
        }
        c.edit(p);
        const EditCheck check = p.Check(c.extra);
        EXPECT_EQ(VerdictName(check.verdict), VerdictName(c.verdict));
        EXPECT_EQ(check.reason, c.reason);
        EXPECT_EQ(check.at, c.at);
    }
}

// Heads torn anywhere, edited anywhere: the walk records only chunk headers
// that lie inside the head, the head as read walks the same whether given
// whole or as the edited head and its changes, and the check always comes
// to a verdict (the heads lie in buffers of their own size, so the
// sanitizer build sees every stray access).
TEST(EditCheck, AnyHeadAndAnyEdit) {
    ClipLayout l = Old();
    l.headerListTail = {OdmlList(1)};
    l.beforeMovi = {InfoList({'a', 'b', 'c'})};
    const Clip clip = BuildClip(l);
    const EditTargets targets{clip.mainHeader, clip.streamList, clip.formatChunk, clip.following, clip.formatChunk};
    std::mt19937 random(16);
    static constexpr std::uint32_t kValues[] = {0, 1, 3, 4, 0xFFFFFFFF, 0x7FFFFFFF, 96, 0x5453494C /* "LIST" */};
    auto value = [&] { return random() % 2 ? kValues[random() % 8] : static_cast<std::uint32_t>(random()); };
    for (int round = 0; round < 3000; ++round) {
        Bytes file = clip.bytes;
        for (int i = static_cast<int>(random() % 4); i > 0; --i) StoreLe32(file.data() + random() % (file.size() - 3), value());
        const std::size_t n = 1 + random() % file.size();
        const Pass p = RunPass(file, {}, n, false);
        const Bytes before = scantest::Contents(*p.buffer);
        for (int i = 1 + static_cast<int>(random() % 3); i > 0; --i) p.buffer->StoreLe32(random() % n, value());

        const ChunkWalk walk(before, file.size());
        for (const Chunk& c : walk.chunks()) ASSERT_LE(std::uint64_t{c.at} + 8, n) << round;
        const std::vector<ChangedRange> changed = p.buffer->ChangedRanges();
        const ChunkWalk asRead(p.buffer->bytes(), changed, file.size());
        ASSERT_EQ(asRead.error(), walk.error()) << round;
        ASSERT_EQ(asRead.chunks().size(), walk.chunks().size()) << round;
        for (std::size_t i = 0; i < walk.chunks().size(); ++i) {
            ASSERT_EQ(asRead.chunks()[i].at, walk.chunks()[i].at) << round;
            ASSERT_EQ(asRead.chunks()[i].size, walk.chunks()[i].size) << round;
        }
        ASSERT_FALSE(CheckEdit(p.buffer->bytes(), changed, file.size(), targets).reason.empty()) << round;
    }
}

}  // namespace
}  // namespace sw::structure

/*
 * Holds ChunkWalk's records against files whose layout is known. The tests describe a file in a
 * ClipLayout, have BuildClip turn it into bytes, and compare the walk with the offsets the Clip
 * reports or with expected ids; one test joins its bytes by hand, to control pads and stray bytes.
 * The walk takes the bytes seen and the file's size separately, which lets a test show it the cut
 * head of a longer file. Three outcomes are kept apart: a complete walk, an error with its offset,
 * and a walk that is clean but incomplete.
 */
#include "structure/chunk_walk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tools/avi_builder.h"

namespace sw::structure {
namespace {

using namespace avi;

// All four characters are kept, a trailing space included, which is why an expected outline line
// reads "RIFF AVI  @0" with two spaces.
std::string Name(const FourCC& f) { return std::string(f.chars.begin(), f.chars.end()); }

// One line per chunk: its depth, id (and list type) and where it stands.
std::vector<std::string> Outline(const ChunkWalk& walk) {
    std::vector<std::string> lines;
    for (const Chunk& c : walk.chunks()) {
        // Two spaces for each level: RIFF at depth 0 has none, strh at depth 3 has six.
        std::string line(c.depth * 2, ' ');
        line += Name(c.id);
        if (c.list) line.append(" ").append(Name(c.type));
        line.append(" @").append(std::to_string(c.at)).append(" +").append(std::to_string(c.size));
        lines.push_back(line);
    }
    return lines;
}

// Gives the bytes' own length as the file size, so nothing lies past the head. Tests of a cut head
// call the constructor themselves.
ChunkWalk Walk(const Bytes& b) { return ChunkWalk(b, b.size()); }

TEST(ChunkWalk, StandardClipInFull) {
    ClipLayout l;
    // Fixed here because the list sizes worked out below count these 100 bytes.
    l.followingSize = 100;
    l.frames = {DefaultFrame(), DefaultFrame()};
    const Clip clip = BuildClip(l);
    const ChunkWalk walk = Walk(clip.bytes);
    ASSERT_TRUE(walk.clean()) << WalkErrorText(walk.error());
    EXPECT_FALSE(walk.incomplete());

    const auto at = [](Offset o) { return " @" + std::to_string(o); };
    const std::uint32_t frame = static_cast<std::uint32_t>(DefaultFrame().size());
    // A list's size counts its 4-byte type and each child's 8-byte header. The strl list holds its
    // type, strh (8 + 56), strf (8 + 40 + 896) and JUNK (8 + 100), 1120 bytes in all; hdrl then
    // comes to 4 + 64 + 8 + 1120 = 1196.
    const std::uint32_t strl = 4 + 64 + 8 + 40 + 896 + 8 + 100;
    const std::uint32_t hdrl = 4 + 64 + 8 + strl;
    const std::uint32_t movi = 4 + 2 * (8 + frame);
    // Positions in this list are the indices the look-ups below use: strf is 5, JUNK 6, movi 7.
    // clip.firstFrame points at a payload, so its header stands 8 bytes earlier. The second frame
    // is expected directly behind the first payload, which holds only while the default frame has
    // an even size and needs no pad byte.
    EXPECT_EQ(Outline(walk), (std::vector<std::string>{
                                 "RIFF AVI  @0 +" + std::to_string(clip.bytes.size() - 8),
                                 "  LIST hdrl" + at(12) + " +" + std::to_string(hdrl),
                                 "    avih" + at(clip.hdrl + 4) + " +56",
                                 "    LIST strl" + at(clip.streamList - 8) + " +" + std::to_string(strl),
                                 "      strh" + at(clip.streamList + 4) + " +56",
                                 "      strf" + at(clip.formatChunk) + " +936",
                                 "      JUNK" + at(*clip.following) + " +100",
                                 "  LIST movi" + at(clip.movi - 8) + " +" + std::to_string(movi),
                                 "    00dc" + at(clip.firstFrame - 8) + " +" + std::to_string(frame),
                                 "    00dc" + at(clip.firstFrame + frame) + " +" + std::to_string(frame),
                                 "  idx1" + at(clip.idx1) + " +32",
                             }));
    // The walk's own look-ups: by offset, and from a chunk to the next in its list.
    EXPECT_EQ(walk.IndexAt(clip.formatChunk), 5u);
    // An offset inside a chunk header matches nothing, even one byte past its start.
    EXPECT_EQ(walk.IndexAt(clip.formatChunk + 1), std::nullopt);
    EXPECT_EQ(walk.NextSibling(5), 6u);
    EXPECT_EQ(walk.NextSibling(6), std::nullopt);  // the last of its list
    EXPECT_EQ(walk.NextSibling(3), std::nullopt);  // strl: the last of hdrl
    EXPECT_EQ(walk.NextSibling(1), 7u);            // hdrl: movi, past hdrl's children
}

// Other layouts: each walks cleanly and finds its chunks where the builder
// put them.
TEST(ChunkWalk, OtherCleanLayouts) {
    struct Case {
        const char* name;
        // Applied to a default ClipLayout, so a case states only what differs. The JUNK behind
        // strf in most id lists comes from that default.
        std::function<void(ClipLayout&)> layout;
        std::vector<std::string> ids;  // in walk order, lists as "LIST type"
    };
    const std::vector<Case> cases = {
        {"indx behind the record", [](ClipLayout& l) { l.following = Following::Indx; },
         {"RIFF AVI ", "LIST hdrl", "avih", "LIST strl", "strh", "strf", "indx", "LIST movi", "00dc", "idx1"}},
        {"odml list, INFO with an odd-sized text, JUNK padding",
         [](ClipLayout& l) {
             l.headerListTail = {OdmlList(1)};
             l.beforeMovi = {InfoList({'L', 'a', 'v', 'f'}), ListChunk("INFO", {{"ISFT", {'o', 'd', 'd'}}}),
                             JunkChunk(0), JunkChunk(1000)};
         },
         {"RIFF AVI ", "LIST hdrl", "avih", "LIST strl", "strh", "strf", "JUNK", "LIST odml", "dmlh", "LIST INFO",
          "ISFT", "LIST INFO", "ISFT", "JUNK", "JUNK", "LIST movi", "00dc", "idx1"}},
        {"two streams of this codec", [](ClipLayout& l) { l.secondCodecStream = true; },
         {"RIFF AVI ", "LIST hdrl", "avih", "LIST strl", "strh", "strf", "JUNK", "LIST strl", "strh", "strf", "JUNK",
          "LIST movi", "00dc", "idx1"}},
        {"audio before the video", [](ClipLayout& l) { l.audio = Audio::Before; },
         {"RIFF AVI ", "LIST hdrl", "avih", "LIST strl", "strh", "strf", "LIST strl", "strh", "strf", "JUNK",
          "LIST movi", "01dc", "00wb", "idx1"}},
        {"chunks before the header list, strf last in its list",
         [](ClipLayout& l) {
             l.following = Following::None;
             // The odd size of 17 puts a pad byte before LIST hdrl, which the walk must step over
             // to read the next id.
             l.beforeHeaderList = {JunkChunk(17)};
         },
         {"RIFF AVI ", "JUNK", "LIST hdrl", "avih", "LIST strl", "strh", "strf", "LIST movi", "00dc", "idx1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipLayout l;
        c.layout(l);
        const Clip clip = BuildClip(l);
        const ChunkWalk walk = Walk(clip.bytes);
        ASSERT_TRUE(walk.clean()) << WalkErrorText(walk.error()) << " at " << walk.errorAt().value_or(0);
        std::vector<std::string> ids;
        for (const Chunk& k : walk.chunks()) {
            std::string id = Name(k.id);
            if (k.list) id.append(" ").append(Name(k.type));
            ids.push_back(id);
        }
        EXPECT_EQ(ids, c.ids);
        // The builder's offset for strf must be one the walk recorded, and the parent index kept
        // in that chunk must lead to the strl list around it.
        const auto strf = walk.IndexAt(clip.formatChunk);
        ASSERT_TRUE(strf);
        EXPECT_EQ(Name(walk.chunks()[walk.chunks()[*strf].parent].type), "strl");
        if (clip.secondFormatChunk) {
            EXPECT_TRUE(walk.IndexAt(*clip.secondFormatChunk));
        }
    }
}

// Only a prefix of the file is seen: wherever the head ends, the walk is
// clean and what it records is what the whole file shows up to there.
TEST(ChunkWalk, EveryPrefixOfACleanFileWalksCleanly) {
    ClipLayout l;
    l.recordSize = 800;
    l.recordVersion = 5;
    l.following = Following::Indx;
    l.followingSize = 300;
    l.headerListTail = {OdmlList(1)};
    l.beforeMovi = {InfoList({'a', 'b', 'c'})};
    const Bytes file = BuildClip(l).bytes;
    const ChunkWalk whole = Walk(file);
    ASSERT_TRUE(whole.clean());
    // The shortest head holds the RIFF id, its size and the form type, 4 bytes each.
    for (std::size_t n = 12; n <= file.size(); ++n) {
        const Bytes head(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        // The whole file's size is what tells a chunk cut by the end of the head from one running
        // past the file. With n in its place, a cut head would give RiffPastFile, as a case in the
        // Errors test shows.
        const ChunkWalk walk(head, file.size());
        ASSERT_TRUE(walk.clean()) << n << ": " << WalkErrorText(walk.error());
        // Must hold before the loop, which indexes the whole file's chunks with positions from
        // this walk.
        ASSERT_LE(walk.chunks().size(), whole.chunks().size());
        for (std::size_t i = 0; i < walk.chunks().size(); ++i) {
            const Chunk& a = walk.chunks()[i];
            const Chunk& b = whole.chunks()[i];
            // A list whose type lies past the head is recorded without it.
            const bool typeSeen = a.at + 12 <= n;
            ASSERT_TRUE(a.at == b.at && a.size == b.size && a.id == b.id && a.parent == b.parent &&
                        (!b.list || !typeSeen || a.type == b.type))
                << n << ": chunk " << i;
        }
    }
}

TEST(ChunkWalk, Errors) {
    ClipLayout l;
    l.followingSize = 100;
    l.beforeMovi = {InfoList({'a', 'b', 'c'})};
    const Clip clip = BuildClip(l);
    // clip.movi points at the list's type, 8 bytes past its id. The INFO list before it takes 8 +
    // 4 + 8 + 3 + 1 = 24 bytes.
    const Offset info = clip.movi - 8 - 24;  // LIST INFO, ISFT "abc" and its pad
    struct Case {
        const char* name;
        std::function<void(Bytes&)> patch;
        WalkError error;
        // The start of the offending chunk's header or, when a list's tail is too short for a
        // header, the place where that header would begin.
        std::uint64_t at;
        std::size_t head = 0;  // bytes seen; 0: all
        std::uint64_t fileSize = 0;  // 0: the bytes' length
    };
    // Changes one size field and moves no bytes, so the sizes of the lists around the chunk no
    // longer agree with it.
    auto size = [](Bytes& b, Offset chunk, std::int64_t by) {
        StoreLe32(b.data() + chunk + 4, static_cast<std::uint32_t>(LoadLe32(b.data() + chunk + 4) + by));
    };
    const Offset strl = clip.streamList - 8, strf = clip.formatChunk, junk = *clip.following;
    // The amounts follow from the layout. Behind the strf header its list has 936 + 8 + 100 = 1044
    // bytes left, so a size of 1136 runs past it. JUNK cut to 96 leaves 4 bytes in strl, too few
    // for an 8-byte header. INFO's size less 14 cannot hold the 4-byte type. Seeing only 100 bytes
    // from strf on changes nothing, as the sizes alone show the overrun.
    const std::vector<Case> cases = {
        {"not RIFF", [](Bytes& b) { std::memcpy(b.data(), "RIFX", 4); }, WalkError::NotAvi, 0},
        {"not AVI", [](Bytes& b) { std::memcpy(b.data() + 8, "WAVE", 4); }, WalkError::NotAvi, 0},
        {"RIFF past the file", [&](Bytes& b) { size(b, 0, 2); }, WalkError::RiffPastFile, 0},
        {"the file shorter than the RIFF says", [](Bytes&) {}, WalkError::RiffPastFile, 0, clip.bytes.size() - 2,
         clip.bytes.size() - 2},
        {"strf past its list", [&](Bytes& b) { size(b, strf, 200); }, WalkError::ChunkPastParent, strf},
        {"strf past its list, seen only in part", [&](Bytes& b) { size(b, strf, 200); }, WalkError::ChunkPastParent,
         strf, strf + 100},
        {"a list past its parent", [&](Bytes& b) { size(b, strl, 2); }, WalkError::ChunkPastParent, strl},
        {"a few bytes left at the end of a list", [&](Bytes& b) { size(b, junk, -4); }, WalkError::HeaderPastParent,
         junk + 8 + 96},
        {"a list too small for its type", [&](Bytes& b) { size(b, info, -14); },
         WalkError::ListTooSmall, info},
        {"the movi list header lost", [&](Bytes& b) { std::memset(b.data() + clip.movi - 8, 0, 12); },
         WalkError::BadId, clip.movi - 8},
        {"a list type that is not four characters", [&](Bytes& b) { b[clip.movi] = 0x01; }, WalkError::BadId,
         clip.movi - 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case patches a fresh copy, so the damage of one does not carry into the next.
        Bytes b = clip.bytes;
        c.patch(b);
        const std::size_t n = c.head ? c.head : b.size();
        const ChunkWalk walk(std::span<const std::uint8_t>(b.data(), n), c.fileSize ? c.fileSize : b.size());
        EXPECT_EQ(walk.error(), c.error) << WalkErrorText(walk.error());
        EXPECT_EQ(walk.errorAt(), c.at);
    }
}

// RIFF's own rules: an odd size is padded to even, a list that leaves its
// last child's pad byte out still walks, zero sizes are chunks too, and a
// few stray bytes behind the RIFF chunk are no error.
TEST(ChunkWalk, PadsAndZeroSizes) {
    auto le = [](std::uint32_t v) {
        Bytes b(4);
        StoreLe32(b.data(), v);
        return b;
    };
    auto id = [](const char* s) { return Bytes(s, s + 4); };
    // RIFF AVI { LIST x { odd "abc" } (size 15, no pad), zero-size JUNK } then 3 stray bytes.
    const Bytes file = Join({id("RIFF"), le(4 + 8 + 15 + 1 + 8), id("AVI "), id("LIST"), le(15), id("xxxx"), id("odd "),
                             le(3), Bytes{'a', 'b', 'c'}, Bytes{0}, id("JUNK"), le(0), Bytes{1, 2, 3}});
    // RIFF's size of 36 ends it at 44, before the 3 stray bytes. The list's body runs from 20 to
    // 35, and its odd size of 15 moves the next chunk to 36. The byte at 35 therefore pads the
    // list and the "odd " chunk at once.
    const ChunkWalk walk = Walk(file);
    ASSERT_TRUE(walk.clean()) << WalkErrorText(walk.error()) << " at " << walk.errorAt().value_or(0);
    EXPECT_EQ(Outline(walk), (std::vector<std::string>{"RIFF AVI  @0 +36", "  LIST xxxx @12 +15", "    odd  @24 +3",
                                                       "  JUNK @36 +0"}));
}

TEST(ChunkWalk, StopsWithoutErrorWhenTheTableIsFullOrTheNestingTooDeep) {
    ClipLayout many;
    // RIFF takes an entry too, so these chunks alone already exceed the table by one.
    many.beforeHeaderList.assign(ChunkWalk::CAPACITY, JunkChunk(2));
    const ChunkWalk full = Walk(BuildClip(many).bytes);
    EXPECT_TRUE(full.clean());
    EXPECT_TRUE(full.incomplete());
    EXPECT_EQ(full.chunks().size(), ChunkWalk::CAPACITY);

    // A chain of 40 lists around one JUNK, with a single chunk on each level. The walk records
    // depths 0 (RIFF) to MAX_DEPTH and stops there, hence MAX_DEPTH + 1 entries. The chain reaches
    // the limit only while MAX_DEPTH is below 41.
    RawChunk deep = JunkChunk(0);
    for (std::size_t i = 0; i < 40; ++i) deep = ListChunk("nest", {deep});
    ClipLayout nested;
    nested.beforeHeaderList = {deep};
    const ChunkWalk walk = Walk(BuildClip(nested).bytes);
    EXPECT_TRUE(walk.clean());
    EXPECT_TRUE(walk.incomplete());
    EXPECT_EQ(walk.chunks().size(), ChunkWalk::MAX_DEPTH + 1);
}

}  // namespace
}  // namespace sw::structure

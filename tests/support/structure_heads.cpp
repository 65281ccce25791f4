/*
 * Builds a table of whole clips in memory, each with the tags and option to run the pass with, the
 * messages expected from it, and the verdict and reason expected from the structure check. An
 * entry starts from a ClipLayout, changes a few fields and has BuildClip turn it into bytes; two
 * entries then overwrite a size field in the finished bytes. StaleCopy supplies leftover headers
 * to hide in JUNK. The broken entries come first, then the sound ones, then the unchecked.
 */
#include "tests/support/structure_heads.h"

#include "core/byte_order.h"

namespace sw::testing_support {

namespace {

using namespace avi;

ClipLayout Old() { return OldRecordLayout(); }

// Small enough for the pass to double the frame size, here to 1920 by 1080.
ClipLayout HalfSize() {
    ClipLayout l;
    l.width = 960;
    l.height = 540;
    return l;
}

// Bytes of the layout's own headers, to be left behind as a stale copy: its
// video stream list up to the chunk behind the record, or else the "hdrl"
// type and the avih chunk that follows it.
Bytes StaleCopy(const ClipLayout& layout, bool streamList) {
    const Clip clip = BuildClip(layout);
    // Stepping back 8 bytes takes in the list's own id and size, so the copy starts with a
    // complete list header. The other form starts at the bare list type.
    const auto from = clip.bytes.begin() + (streamList ? clip.streamList - 8 : clip.hdrl);
    // Without a chunk behind the record the copy runs to the header of the movi list. The short
    // form is 68 bytes: 4 for the type, then avih with its 8-byte header and 56 bytes of data.
    const auto to = streamList ? clip.bytes.begin() + clip.following.value_or(clip.movi - 8) : from + 4 + 64;
    return Bytes(from, to);
}

Bytes Built(const ClipLayout& l) { return BuildClip(l).bytes; }

// Each message carries its own newline, so a clip that gets both is written as a plain
// concatenation, tags first.
const std::string kUpgraded = "Upgraded\n";
const std::string kAdded = "Added metadata\n";
// StructureHead holds the reason as a view, which stays valid because it points at a literal.
constexpr std::string_view kSound = "the edit keeps the chunk tree whole";

}  // namespace

std::vector<StructureHead> StructureHeads() {
    std::vector<StructureHead> heads;

    // Refused: each would have been damaged as the reason says.
    {
        ClipLayout l = Old();
        // Leaves strf with no chunk behind it in its own list; the JUNK that comes next lies
        // outside that list.
        l.following = Following::None;
        l.beforeMovi = {JunkChunk(4096)};
        heads.push_back({"old record, strf last in its list, JUNK padding behind the header list", Built(l), {}, false,
                         kUpgraded, "broken", "the grown strf would run past the end of its list"});
    }
    {
        ClipLayout l = Old();
        l.following = Following::None;
        l.headerListTail = {JunkChunk(4096, {'o', 'd', 'm', 'l', 'd', 'm', 'l', 'h'})};
        heads.push_back({"old record, strf last in its list, a JUNK placeholder behind the stream lists", Built(l), {},
                         false, kUpgraded, "broken", "the grown strf would run past the end of its list"});
    }
    {
        ClipLayout l;
        l.following = Following::None;
        l.beforeMovi = {InfoList(LooseRecord()),
                        JunkChunk(4096)};
        heads.push_back({"record-like bytes in an INFO text take the tags", Built(l), {"TAKE=3"}, false, kAdded,
                         "broken", "the record the edit changes does not stand in a strf chunk of a stream list"});
    }
    {
        ClipLayout l;
        // The copy is built before the assignment, from a layout that has no JUNK here yet, so it
        // does not contain itself.
        l.beforeMovi = {JunkChunk(2048, StaleCopy(l, true))};
        heads.push_back({"a stale stream header in JUNK is renumbered by the size restore", Built(l), {}, true,
                         "Bayer image size restored\n", "broken",
                         "the record the edit changes does not stand in a strf chunk of a stream list"});
    }
    {
        ClipLayout l = HalfSize();
        // Placed before the header list, the 68 stale bytes are met ahead of the real avih by
        // anything reading from the front.
        l.beforeHeaderList = {JunkChunk(100, StaleCopy(l, false))};
        heads.push_back({"a stale main header in JUNK before the header list takes the doubled size", Built(l), {},
                         false, "Bayer image size updated\n", "broken",
                         "the frame size the edit changes does not lie in the avih chunk"});
    }
    {
        ClipLayout l = HalfSize();
        l.beforeHeaderList = {JunkChunk(2048, StaleCopy(l, true))};
        heads.push_back({"a stale stream header in JUNK before the header list takes the doubled size", Built(l), {},
                         false, "Bayer image size updated\n", "broken",
                         "the frame size the edit changes does not lie in the first stream's strh and strf"});
    }
    {
        ClipLayout l = Old();
        l.streamListTail = {JunkChunk(16)};
        const Clip clip = BuildClip(l);
        Bytes file = clip.bytes;
        // Only the size field changes, no bytes move. The 840 bytes before the JUNK, its 8-byte
        // header and its 4096 bytes of data make 4944, so a walk of the list steps over that JUNK.
        StoreLe32(file.data() + clip.formatChunk + 4, 40 + 800 + 8 + 4096);
        heads.push_back({"a strf whose size takes in the JUNK behind the record", file, {}, false, kUpgraded, "broken",
                         "the chunk the upgrade takes over is not the one behind the record in its list"});
    }
    {
        ClipLayout l;
        l.recordSize = 600;
        // The record claims 296 bytes more than the 600 it is given.
        l.recordSizeField = 896;
        heads.push_back({"a record that claims more bytes than its strf holds", Built(l), {"PROJ=5"}, false, kAdded,
                         "broken", "the record the edit changes runs past the end of its strf chunk"});
    }

    // Edited as they always were.
    heads.push_back({"plain upgrade into JUNK", Built(Old()), {}, false, kUpgraded, "sound", kSound});
    {
        ClipLayout l = Old();
        l.recordVersion = 4;
        l.recordSize = 600;
        l.following = Following::Indx;
        l.followingSize = 2000;
        heads.push_back({"upgrade into indx", Built(l), {}, false, kUpgraded, "sound", kSound});
    }
    {
        ClipLayout l = Old();
        l.followingSize = 4120;
        l.headerListTail = {OdmlList(1)};
        l.beforeMovi = {InfoList({'L', 'a', 'v', 'f'}), JunkChunk(1000)};
        heads.push_back({"upgrade with tags, odml list, INFO and padding JUNK", Built(l), {"TAKE=3"}, false,
                         kAdded + kUpgraded, "sound", kSound});
    }
    heads.push_back({"tags on a current record", Built({}), {"TAKE=3", "LOGC=pick up", "TIMC=01:02:03:04"}, false,
                     kAdded, "sound", kSound});
    {
        ClipLayout l;
        l.recordVersion = 6;
        // The expected output is empty because the pass prints nothing for this renumbering.
        heads.push_back({"version 6 renumbered", Built(l), {}, false, "", "sound", kSound});
    }
    heads.push_back({"size doubled", Built(HalfSize()), {}, false, "Bayer image size updated\n", "sound", kSound});
    {
        ClipLayout l;
        l.secondCodecStream = true;
        heads.push_back({"two streams of this codec: tags on the first record, the second renumbered by the size "
                         "restore",
                         Built(l), {"TAKE=3"}, true, kAdded + "Bayer image size restored\n", "sound", kSound});
    }
    {
        ClipLayout l = Old();
        const Clip clip = BuildClip(l);
        Bytes file = clip.bytes;
        // Overwrites the RIFF size, at offset 4, with nearly 4 GiB.
        StoreLe32(file.data() + 4, 0xFFFFFFF0);
        heads.push_back({"a head that did not walk before: its RIFF size runs past the file", file, {}, false,
                         kUpgraded, "unchecked", "the head does not walk cleanly before the edit"});
    }
    {
        ClipLayout l = Old();
        // All 600 stand before the header list, so a walk from the front must pass them to reach
        // the record.
        l.beforeHeaderList.assign(600, JunkChunk(2));
        heads.push_back({"more chunks before the record than the check follows", Built(l), {}, false, kUpgraded,
                         "unchecked", "the head holds more chunks than the check follows"});
    }
    return heads;
}

}  // namespace sw::testing_support

// A clip whose stream of this codec is listed behind another stream: told
// from the header list alone, and from no more bytes than the pass read.
#include <gtest/gtest.h>

#include "scan/landmark_pass.h"
#include "scan/stream_order.h"
#include "tests/support/scan_support.h"

namespace sw {
namespace {

using avi::Bytes;
using avi::ClipLayout;

// A stream list of this codec's video, its strh alone, as its bytes.
Bytes CodecStreamList() {
    Bytes list = avi::Join({Bytes{'L', 'I', 'S', 'T', 0, 0, 0, 0, 's', 't', 'r', 'l', 's', 't', 'r', 'h', 56, 0, 0, 0},
                            Bytes{'v', 'i', 'd', 's', 'V', 'Q', 'R', 'X'}, Bytes(48, 0)});
    StoreLe32(list.data() + 4, static_cast<std::uint32_t>(list.size() - 8));
    return list;
}

ClipLayout SoundFirst(const char* handler = "VQRX") {
    ClipLayout l;
    l.audio = avi::Audio::Before;
    l.handler = handler;
    return l;
}

bool NotFirst(FileBuffer& buffer) {
    const PassLandmarks found = FindLandmarks(buffer);
    return CodecStreamNotFirst(buffer, found.streamList, found.codecStream);
}

TEST(StreamOrder, OnlyAStreamListOfThisCodecInTheHeaderListCounts) {
    struct Case {
        const char* name;
        ClipLayout layout;
        bool notFirst;
    };
    std::vector<Case> cases = {
        {"sound first, this codec second", SoundFirst(), true},
        {"this codec first", ClipLayout{}, false},
        {"this codec first, sound second", [] { ClipLayout l; l.audio = avi::Audio::After; return l; }(), false},
        {"another codec alone", [] { ClipLayout l; l.handler = "XVID"; return l; }(), false},
        {"sound first, another codec second", SoundFirst("XVID"), false},
    };
    {
        ClipLayout l = SoundFirst("XVID");
        l.headerListTail = {avi::JunkChunk(200, CodecStreamList())};
        cases.push_back({"this codec's list only as bytes in a JUNK of the header list", l, false});
    }
    {
        ClipLayout l = SoundFirst("XVID");
        const Bytes list = CodecStreamList();
        l.beforeMovi = {{"LIST", Bytes(list.begin() + 8, list.end())}};
        cases.push_back({"this codec's stream list behind the header list", l, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto head = scantest::Head(avi::BuildClip(c.layout).bytes);
        EXPECT_EQ(NotFirst(*head), c.notFirst);
    }
}

TEST(StreamOrder, LooksNoFurtherThanTheBytesHeld) {
    const avi::Clip clip = avi::BuildClip(SoundFirst());
    // The handler's last byte is the first one a head may lack.
    const std::size_t handlerEnd = clip.streamList + 20;
    EXPECT_TRUE(NotFirst(*scantest::Head(clip.bytes, handlerEnd)));
    EXPECT_FALSE(NotFirst(*scantest::Head(clip.bytes, handlerEnd - 1)));

    // Read as the tool reads a clip: what the pass loaded is all there is.
    for (const bool loadedPastIt : {false, true}) {
        SCOPED_TRACE(loadedPastIt ? "loaded past the handler" : "the first load ends before the handler");
        const std::size_t first = loadedPastIt ? clip.bytes.size() : handlerEnd - 1;
        scantest::LazyHead lazy = scantest::Lazy(clip.bytes, clip.bytes.size(), LoadSteps{first, first});
        const PassLandmarks found = FindLandmarks(*lazy.buffer);
        ASSERT_EQ(found.streamList, clip.audioStreamList);
        const int reads = lazy.source->reads;
        EXPECT_EQ(CodecStreamNotFirst(*lazy.buffer, found.streamList, found.codecStream), loadedPastIt);
        EXPECT_EQ(lazy.source->reads, reads);
    }
}

}  // namespace
}  // namespace sw

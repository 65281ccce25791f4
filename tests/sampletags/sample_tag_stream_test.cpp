/*
 * Tag streams are built in memory, and the tag search, the walk over metadata items and their
 * listing are checked against them. A Stream collects the bytes, and a Frame loads them into a
 * buffer and sets up the SampleTagStream that the functions read. The walk begins with
 * FirstMetadataItem, whose result is the offset just behind an item header; NextMetadataItem takes
 * that offset as its current position and also keeps track of the chunk it is in. Outputs are
 * often preset to marker values, so that a failed call can be shown to leave them alone.
 */
#include "sampletags/sample_tag_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/output.h"
#include "events/event.h"
#include "sampletags/metadata_listing.h"

namespace sw {
namespace {

// Builds a tag stream: big-endian words and little-endian item headers.
struct Stream {
    std::vector<std::uint8_t> bytes;

    // The tag is the high half and the highest byte goes first, so W(20, 7) appends 00 14 00 07.
    Stream& W(std::uint16_t tag, std::uint16_t value) {
        const std::uint32_t w = (static_cast<std::uint32_t>(tag) << 16) | value;
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(w >> shift));
        return *this;
    }
    // An item header; its payload is added separately with Fill.
    Stream& Item(const char* fourcc, char type, std::uint32_t size) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(fourcc[i]));
        // The size takes the low 24 bits and the type the top byte. Written lowest byte first,
        // size 11 with type 'c' gives 0B 00 00 63.
        const std::uint32_t w = (size & 0xFFFFFF) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(type)) << 24);
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(w >> shift));
        return *this;
    }
    Stream& Fill(std::size_t n, std::uint8_t b = 0) {
        bytes.insert(bytes.end(), n, b);
        return *this;
    }
    Offset Here() const { return static_cast<Offset>(bytes.size()); }
};

// The first character lands in the lowest byte, so "ABCD" becomes 0x44434241. The last one is
// widened to unsigned before its shift by 24, which keeps it out of the sign bit of int.
std::uint32_t Fourcc(const char* c) {
    return static_cast<std::uint8_t>(c[0]) | (static_cast<std::uint8_t>(c[1]) << 8) |
           (static_cast<std::uint8_t>(c[2]) << 16) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c[3])) << 24);
}

// Exactly as large as the stream, so that a sanitizer build sees any read past it.
struct Frame {
    // The Frame owns the buffer while s only points to it, so s must not be used after its Frame
    // is gone.
    std::unique_ptr<FileBuffer> buffer;
    SampleTagStream s;
    // A negative byteCount means all bytes from the stream's offset to the end; zero is a real
    // count and is kept.
    Frame(const Stream& st, std::int32_t byteCount = -1, Offset stream = 0)
        : buffer(FileBuffer::Allocate(st.bytes.size())) {
        buffer->Load(st.bytes);
        s.buffer = buffer.get();
        s.stream = stream;
        s.byteCount = byteCount >= 0 ? byteCount : static_cast<std::int32_t>(st.bytes.size() - stream);
    }
};

// Preset for the value output, used in no table row, so an unwanted write shows.
constexpr std::uint16_t kUnset = 0xBEEF;

struct FindCase {
    const char* name;
    Stream stream;
    std::int32_t byteCount;  // -1: the whole stream
    std::uint16_t sought;
    int found;
    // Compared only when found is not 0; otherwise the output must still be kUnset.
    std::uint16_t value;
};

TEST(FindSampleTag, WalksTheWordsAsTheTagClassesSay) {
    // Lengths count 4-byte words: after W(2, 4) four words are passed over and the fifth answers
    // 5. The tag 0x2001 with value 0 has length 0x010000, far beyond the stream, so the walk
    // stops. Negative tags are negated first: 0xFFEC is -20 and answers 20, and 0xBFFB becomes
    // 0x4005, whose one word is skipped. 0x8000 is its own negative in 16 bits, so it matches
    // nothing. With 7 bytes the second word is one byte short and is not read.
    const FindCase cases[] = {
        {"plain pair", Stream().W(21, 1).W(20, 7), -1, 20, 1, 7},
        {"first match wins", Stream().W(20, 1).W(20, 2), -1, 20, 1, 1},
        {"fewer than 4 bytes", Stream().W(20, 7), 3, 20, 0, 0},
        {"no bytes", Stream().W(20, 7), 0, 20, 0, 0},
        {"trailing part word not examined", Stream().W(21, 0).W(20, 7), 7, 20, 0, 0},
        {"inside a 0x21xx chunk", Stream().W(0x2100, 2).W(21, 0).W(20, 7), -1, 20, 1, 7},
        {"inside a 0x22xx chunk", Stream().W(0x2200, 1).W(20, 7), -1, 20, 1, 7},
        {"chunk filling the bytes left exactly", Stream().W(0x2100, 1).W(20, 7), 8, 20, 1, 7},
        {"inside another chunk skipped", Stream().W(0x4005, 1).W(20, 7).W(20, 9), -1, 20, 1, 9},
        {"skip reaching the end", Stream().W(0x4005, 1).W(20, 7), -1, 20, 0, 0},
        {"tag 2 skips its words", Stream().W(2, 4).W(20, 1).W(20, 2).W(20, 3).W(20, 4).W(20, 5), -1, 20, 1, 5},
        {"24-bit length from the low byte", Stream().W(0x2001, 0).W(20, 7), -1, 20, 0, 0},
        {"over-long chunk ends the walk", Stream().W(0x4005, 100).W(20, 7), -1, 20, 0, 0},
        {"over-long chunk still answers for itself", Stream().W(0x4005, 100), -1, 0x4005, 1, 100},
        {"nothing after 18", Stream().W(18, 0).W(20, 7), -1, 20, 0, 0},
        {"nothing after 24", Stream().W(24, 0).W(20, 7), -1, 20, 0, 0},
        {"18 itself", Stream().W(18, 3), -1, 18, 1, 3},
        {"24 itself", Stream().W(24, 4), -1, 24, 1, 4},
        {"0x0100 never found", Stream().W(0x0100, 1), -1, 0x0100, 0, 0},
        {"0x1FFF never found", Stream().W(0x1FFF, 1), -1, 0x1FFF, 0, 0},
        {"0x1000 ends the walk", Stream().W(0x1000, 0).W(20, 7), -1, 20, 0, 0},
        {"0x00FF is a plain pair", Stream().W(0x00FF, 0).W(20, 7), -1, 20, 1, 7},
        {"-20 answers 20", Stream().W(0xFFEC, 6), -1, 20, 1, 6},
        {"negated before the classes", Stream().W(0xBFFB, 1).W(20, 1).W(20, 2), -1, 20, 1, 2},
        {"0x8000 answers nothing", Stream().W(0x8000, 1), -1, 0x8000, 0, 0},
        {"0x8000 passed over as a pair", Stream().W(0x8000, 1).W(20, 2), -1, 20, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f(c.stream, c.byteCount);
        std::uint16_t value = kUnset;
        EXPECT_EQ(FindSampleTag(f.s, c.sought, value), c.found);
        EXPECT_EQ(value, c.found ? c.value : kUnset);
    }
}

TEST(FindSampleTag, ReadsOnlyFromTheStreamWithinTheBuffer) {
    // Words before the stream are not part of it.
    Frame late(Stream().W(20, 1).W(21, 0).W(20, 2), -1, 4);
    std::uint16_t value = kUnset;
    EXPECT_EQ(FindSampleTag(late.s, 20, value), 1);
    EXPECT_EQ(value, 2);

    // A byteCount beyond the buffer is cut to it.
    Frame cut(Stream().W(21, 0).W(20, 2).Fill(2));
    // The second word covers bytes 4 to 7, so with 6 bytes read it is incomplete and tag 20 must
    // not be found, whatever byteCount claims.
    cut.buffer->bytesRead = 6;
    cut.s.byteCount = 1000;
    value = kUnset;
    EXPECT_EQ(FindSampleTag(cut.s, 20, value), 0);

    Frame past(Stream().W(20, 1), -1);
    // The stream starts far behind the 4 bytes of the buffer, so there is nothing to read. value
    // still holds the kUnset given before the previous search, so the check below covers both
    // calls.
    past.s.stream = 100;
    past.s.byteCount = 8;
    EXPECT_EQ(FindSampleTag(past.s, 20, value), 0);
    EXPECT_EQ(value, kUnset);
}

struct FirstCase {
    const char* name;
    Stream stream;
    std::int32_t byteCount;
    // The offset just behind the first item header, counted from the start of the buffer.
    OptOffset result;
    std::uint32_t chunkBytes;
};

TEST(FirstMetadataItem, FindsTheFirstChunkAndReadsItsFirstHeader) {
    // In the first row the chunk word ends at 8 and the item header at 16, so the result is 16,
    // and 3 words give 12 chunk bytes. The chunk length is reported as declared, even if it is 0
    // or exceeds the bytes left: 100 words give 400. What must fit is the header: it ends at 12,
    // so a byteCount of 11 gives no item.
    const FirstCase cases[] = {
        {"0x6000 chunk", Stream().W(21, 0).W(0x6000, 3).Item("ABCD", 'c', 4).Fill(4), -1, 16, 12},
        {"0x4002 chunk", Stream().W(0x4002, 3).Item("ABCD", 'c', 4).Fill(4), -1, 12, 12},
        {"negative tag of a chunk", Stream().W(0xA000, 2).Item("ABCD", 'c', 0), -1, 12, 8},
        {"longer than the bytes left", Stream().W(0x6000, 100).Item("ABCD", 'c', 4), -1, 12, 400},
        {"declared length 0", Stream().W(0x6000, 0).Item("ABCD", 'c', 4), -1, 12, 0},
        {"inside a 0x21xx chunk", Stream().W(0x2100, 3).W(0x6000, 2).Item("ABCD", 'c', 4), -1, 16, 8},
        {"header past byteCount", Stream().W(0x6000, 2).Item("ABCD", 'c', 4), 11, std::nullopt, 0},
        {"inside a skipped chunk", Stream().W(0x4005, 3).W(0x6000, 2).Item("ABCD", 'c', 4), -1, std::nullopt, 0},
        {"no chunk", Stream().W(21, 0).W(20, 1), -1, std::nullopt, 0},
        {"fewer than 4 bytes", Stream().W(0x6000, 2).Item("ABCD", 'c', 4), 3, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f(c.stream, c.byteCount);
        // Both outputs start with a marker that must survive when no item is found.
        std::uint32_t chunkBytes = 0xDEAD;
        MetadataItem item;
        item.fourcc = 0xDEAD;
        const OptOffset got = FirstMetadataItem(f.s, chunkBytes, item);
        EXPECT_EQ(got, c.result);
        if (c.result) {
            EXPECT_EQ(chunkBytes, c.chunkBytes);
            EXPECT_EQ(item.fourcc, Fourcc("ABCD"));
            EXPECT_EQ(item.itemType, 'c');
        } else {
            EXPECT_EQ(chunkBytes, 0xDEADu);
            EXPECT_EQ(item.fourcc, 0xDEADu);
        }
    }
}

TEST(NextMetadataItem, StepsByTheSizeRoundedInTwentyFourBits) {
    struct Case {
        std::uint32_t size;
        Offset nextHeaderAfter;  // bytes from the first item's header
    };
    // The step is the 8-byte header plus the size rounded up to a multiple of 4, so size 5 gives 8
    // + 8 = 16. Rounding 0xFFFFFE up gives 0x1000000, which is 0 in 24 bits, so only the header is
    // stepped over.
    const Case cases[] = {{0, 8}, {1, 12}, {4, 12}, {5, 16}, {0xFFFFFE, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Stream st;
        st.W(0x6000, 16);
        const Offset header = st.Here();
        st.Item("ABCD", 'x', c.size).Fill(c.nextHeaderAfter - 8).Item("EFGH", 'y', 3).Fill(64);
        Frame f(st);
        std::uint32_t chunkBytes = 0;
        MetadataItem item;
        const OptOffset first = FirstMetadataItem(f.s, chunkBytes, item);
        ASSERT_EQ(first, header + 8);
        OptOffset chunkFirst = first;
        const OptOffset next = NextMetadataItem(f.s, chunkFirst, *first, item);
        EXPECT_EQ(next, header + c.nextHeaderAfter + 8);
        // The second item is in the same chunk, so the chunk position must not move.
        EXPECT_EQ(chunkFirst, first);
        EXPECT_EQ(item.fourcc, Fourcc("EFGH"));
        EXPECT_EQ(item.itemType, 'y');
        EXPECT_EQ(item.itemSize, 3u);
    }
}

// Chunk A (one item), then other words, then chunk B (one item) and `tail`
// bytes of zero words; 24 + tail bytes lie behind A.
struct TwoChunks {
    Stream st;
    // aFirst and bFirst lie just behind the item headers, at 16 and 44; aEnd is the first byte
    // after chunk A, at 20.
    Offset aFirst = 0, bFirst = 0, aEnd = 0;
    explicit TwoChunks(std::size_t tail) {
        st.W(21, 0).W(0x6000, 3);
        aFirst = st.Here() + 8;
        st.Item("AAAA", 'a', 4).Fill(4);
        aEnd = st.Here();
        // The search for B has to pass plain pairs and a chunk whose contents are skipped.
        st.W(20, 1).W(0x4005, 1).W(20, 2);
        st.W(0x4002, 2);
        bFirst = st.Here() + 8;
        st.Item("BBBB", 'b', 0).Fill(tail);
    }
};

TEST(NextMetadataItem, MovesOnToALaterChunkOnlyWithMoreThan256BytesLeft) {
    TwoChunks t(256);
    Frame f(t.st);
    std::uint32_t chunkBytes = 0;
    MetadataItem item;
    ASSERT_EQ(FirstMetadataItem(f.s, chunkBytes, item), t.aFirst);
    for (const std::int32_t left : {256, 257}) {
        SCOPED_TRACE(left);
        // The stream is cut so that exactly this many bytes follow A. B lies wholly inside both
        // lengths, so only the limit decides whether it is reached.
        f.s.byteCount = static_cast<std::int32_t>(t.aEnd) + left;
        OptOffset chunkFirst = t.aFirst;
        item = MetadataItem{};
        const OptOffset next = NextMetadataItem(f.s, chunkFirst, t.aFirst, item);
        if (left == 256) {
            EXPECT_EQ(next, std::nullopt);
            // Too few bytes left ends the walk but keeps the chunk position, unlike a search that
            // runs and finds no later chunk.
            EXPECT_EQ(chunkFirst, t.aFirst);
            EXPECT_EQ(item.fourcc, 0u);
        } else {
            EXPECT_EQ(next, t.bFirst);
            EXPECT_EQ(chunkFirst, t.bFirst);
            EXPECT_EQ(item.fourcc, Fourcc("BBBB"));
        }
    }
}

TEST(NextMetadataItem, EndsWhereTheStreamEnds) {
    // The last chunk used up and no later one: chunkFirst becomes none.
    {
        // With 300 bytes behind B the search for a later chunk does run, but it meets only zero
        // words.
        TwoChunks t(300);
        Frame f(t.st);
        OptOffset chunkFirst = t.bFirst;
        MetadataItem item;
        EXPECT_EQ(NextMetadataItem(f.s, chunkFirst, t.bFirst, item), std::nullopt);
        EXPECT_EQ(chunkFirst, std::nullopt);
    }
    // The next header of an over-long chunk would reach past byteCount.
    {
        Stream st;
        // The item is empty, so the next header would start at 12 and end at 20, one byte beyond
        // the 19 in the stream. The chunk's declared 400 bytes must not allow that read.
        st.W(0x6000, 100).Item("ABCD", 'c', 0).Fill(7);
        Frame f(st);
        OptOffset chunkFirst = Offset{12};
        MetadataItem item;
        EXPECT_EQ(NextMetadataItem(f.s, chunkFirst, 12, item), std::nullopt);
        EXPECT_EQ(item.fourcc, 0u);
    }
    // Positions whose chunk word or item header would lie outside the stream.
    {
        Stream st;
        st.Fill(8).W(0x6000, 100).Item("ABCD", 'c', 0).Fill(64);
        Frame f(st, -1, 8);
        MetadataItem item;
        OptOffset none;
        EXPECT_EQ(NextMetadataItem(f.s, none, 20, item), std::nullopt);
        // The chunk word lies 12 bytes before the first item's data, here at 4, which is in the
        // buffer but before the stream's start at 8.
        OptOffset tooEarly = Offset{16};
        EXPECT_EQ(NextMetadataItem(f.s, tooEarly, 16, item), std::nullopt);
        // This chunk position is valid, with its word at 8. The item positions are not: 10 puts
        // the header at 2, before the stream, and 100000 is far past its end.
        OptOffset ok = Offset{20};
        EXPECT_EQ(NextMetadataItem(f.s, ok, 10, item), std::nullopt);
        EXPECT_EQ(NextMetadataItem(f.s, ok, 100000, item), std::nullopt);
    }
}

TEST(ListSampleMetadata, PrintsEveryItemOfEveryChunkInOrder) {
    Stream st;
    // The 7 words are 28 bytes: a header, 11 bytes padded to 12, and a second header. The listing
    // shows the declared 11, not the padded size.
    st.W(21, 0).W(0x6000, 7).Item("ABCD", 'c', 11).Fill(12, 'z').Item("x1 ?", 's', 0);
    // The 300 bytes leave more than 256 behind the first chunk, without which LAST would not be
    // reached. Its size is the largest that 24 bits hold and rounds to 0, so the walk ends with
    // this chunk.
    st.W(20, 1).W(0x4002, 2).Item("LAST", 'L', 16777215).Fill(300);
    Frame f(st);
    {
        OutputCapture capture;
        ListSampleMetadata(f.s, events::DefaultPrinter());
        EXPECT_EQ(capture.text(), "MetaData in GOP\nABCD c 11\nx1 ? s 0\nLAST L 16777215\n");
    }

    // Without any chunk the heading is still printed.
    Frame none(Stream().W(21, 0).W(20, 1));
    OutputCapture capture;
    ListSampleMetadata(none.s, events::DefaultPrinter());
    EXPECT_EQ(capture.text(), "MetaData in GOP\n");
}

}  // namespace
}  // namespace sw

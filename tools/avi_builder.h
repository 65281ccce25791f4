#pragma once
// Lays out complete, playable-looking AVI files of this codec in memory, so
// that tests, the sample-clip tool, the fuzz seeds and the benchmarks can
// say which head they want and find its landmarks without searching.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_buffer.h"
#include "exthdr/codec_ext_header.h"

namespace sw::avi {

using Bytes = std::vector<std::uint8_t>;

// ---- the codec's frame words ------------------------------------------------

// One big-endian tag-value word; a negative tag is kept in its 16 bits.
constexpr std::uint32_t Word(std::int32_t tag, std::uint16_t value) {
    return (static_cast<std::uint32_t>(static_cast<std::uint16_t>(tag)) << 16) | value;
}
// The words, most significant byte first.
Bytes Words(std::initializer_list<std::uint32_t> words);
Bytes Join(std::initializer_list<Bytes> parts);

// 00 01 00 xx 00 02 00 04 and the four payload words of tag 2: the start
// the scan recognises a frame by.
Bytes SampleHeader(std::uint8_t first = 0);
// A word that ends every walk, then a little picture data.
Bytes FrameEnd();

struct MetaItem {
    std::string fourcc;  // four characters
    char type = 'c';
    Bytes payload;
    // The 24-bit size written into the header; the payload's length when unset.
    std::optional<std::uint32_t> declaredSize;
};
// An item whose payload is the given characters.
MetaItem Item(std::string fourcc, char type, std::string_view payload);
// A metadata chunk (tag 0x6000 or 0x4002) whose length covers its items.
Bytes MetadataChunk(std::uint16_t tag, const std::vector<MetaItem>& items);

// Header, tag 20 = width, tag 21 = height, end: what a frame of this codec
// announces itself with. 544 is how the codec writes a 540-line picture.
Bytes DefaultFrame(std::uint16_t width = 960, std::uint16_t height = 544);

// ---- the record -------------------------------------------------------------

// A record by what differs from a current one, which it is unless told
// otherwise: 896 bytes of zeros with the magic, the size, version 7, kind 1
// and variant 4 written in (fields that do not fit a short record are left
// out), then the field values given, in their order:
//   RecordBuilder().Size(20).Version(5).Variant(5).Build()
//   RecordBuilder().Background(0xEE).EveryField().With([](CodecExtHeader& r) { r.set_take_number(4); })
class RecordBuilder {
public:
    // The bytes laid out, and the size the record says it has.
    RecordBuilder& Size(std::uint32_t bytes);
    // The size the record says it has, when it should lie.
    RecordBuilder& StoredSize(std::uint32_t size);
    RecordBuilder& Version(std::uint32_t version);
    RecordBuilder& Kind(std::uint32_t code);
    RecordBuilder& Variant(std::uint32_t code);
    // What every byte holds before anything is written: one value, or one
    // by its offset, so that no field holds the value a test looks for by
    // chance and a stray write shows.
    RecordBuilder& Background(std::uint8_t byte);
    RecordBuilder& Background(std::uint8_t (*byteAt)(std::size_t offset));
    // Field values, set through the record's own view.
    RecordBuilder& With(std::function<void(CodecExtHeader&)> fields);
    // FillEveryField's values.
    RecordBuilder& EveryField();

    Bytes Build() const;

private:
    std::uint32_t size_ = CURRENT_EXT_HEADER_SIZE;
    std::optional<std::uint32_t> storedSize_;
    std::uint32_t version_ = CURRENT_EXT_HEADER_VERSION;
    std::uint32_t kind_ = 1;
    std::uint32_t variant_ = 4;
    std::uint8_t background_ = 0;
    std::uint8_t (*backgroundAt_)(std::size_t) = nullptr;
    std::vector<std::function<void(CodecExtHeader&)>> fields_;
};

// A record where the pass takes one for a record: 48 bytes behind a "strf"
// id (with 44 zero bytes between), inside no stream format chunk of its own.
Bytes LooseRecord(const RecordBuilder& record = RecordBuilder());

// Every field of the fourteen tags and BFMT, with values a test can name:
// timecode 01:02:03:04, reel A001C002, a log comment with quotes and a line
// break, take 65535, shot 12, scene 42, camera 255, project 7, 2007-01-02
// 15:24:05, a matrix of 1, 2 and 1.2 on its diagonal and -0.25 last, gains
// 1, 1.245, 1.245, 2.344, look code 0xab12cd34, flags 9, BFMT 3.
void FillEveryField(CodecExtHeader& record);

// ---- the whole file ---------------------------------------------------------

// A chunk laid in as given (padded to an even length); a list's data begins
// with its type.
struct RawChunk {
    std::string id;  // four characters
    Bytes data;
};
// JUNK of `size` data bytes that begin with `content` and are zero after it.
RawChunk JunkChunk(std::uint32_t size, const Bytes& content = {});
RawChunk ListChunk(const std::string& type, const std::vector<RawChunk>& children);
// LIST odml holding dmlh with the total frame count, as OpenDML writers put
// it behind the stream lists.
RawChunk OdmlList(std::uint32_t totalFrames);
// LIST INFO holding one ISFT text with these bytes.
RawChunk InfoList(const Bytes& software);

// What lies behind the record inside the video stream list.
enum class Following { None, Junk, Indx };
// An optional audio stream, listed before or after the video stream.
enum class Audio { None, Before, After };

struct ClipLayout {
    // Announced in avih; also the default of rcFrame and biWidth/biHeight.
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
    std::optional<std::int32_t> bitmapWidth;
    std::optional<std::int32_t> bitmapHeight;
    std::optional<std::uint16_t> frameRight;
    std::optional<std::uint16_t> frameBottom;
    std::string handler = "VQRX";  // fccHandler, four characters
    // strf size and biSize are 40 + the record's bytes unless set.
    std::optional<std::uint32_t> biSize;

    // The record (RecordBuilder): `recordSize` bytes laid out, with these fields.
    std::uint32_t recordSize = 896;
    std::uint32_t recordVersion = 7;
    std::uint32_t kindCode = 1;
    std::uint32_t variantCode = 4;
    std::optional<std::uint32_t> recordSizeField;  // the stored `size`, when it should lie
    // Runs after the fields above are written, over exactly the record's bytes.
    std::function<void(CodecExtHeader&)> fillRecord;

    Following following = Following::Junk;
    std::uint32_t followingSize = 4096;  // chunk data bytes
    Bytes followingData;                 // JUNK content, zero-filled up to followingSize
    // With Following::Indx: the super index's entries in use, as an OpenDML
    // writer leaves them. Each points at an ix00 standard index laid into
    // movi behind the frames it lists (the frames shared out in order, one
    // key frame at the start of each); then there is no idx1, so that a
    // reader finds the frames' flags only through the super index.
    std::uint32_t superIndexEntries = 0;

    Audio audio = Audio::None;
    // A second video stream of this codec right behind the first, with a
    // record and following chunk of the same layout and no frames.
    bool secondCodecStream = false;

    // Chunks laid in as given: inside RIFF before hdrl; at the end of the
    // video stream list (behind the following chunk); at the end of hdrl
    // (behind the stream lists); between hdrl and movi.
    std::vector<RawChunk> beforeHeaderList;
    std::vector<RawChunk> streamListTail;
    std::vector<RawChunk> headerListTail;
    std::vector<RawChunk> beforeMovi;
    // A JUNK chunk of this many data bytes between avih and the stream
    // lists, which puts the edits of one clip far apart.
    std::uint32_t junkAfterMainHeader = 0;

    // One entry per video frame; its data as given.
    std::vector<Bytes> frames = {DefaultFrame()};
    // Empty: "00dc", or "01dc" when the audio stream is listed first.
    std::string frameId;

    // Pads the file with a trailing JUNK inside RIFF to this many bytes. The
    // file comes out exactly this long when that is possible (an even length
    // and either no gap or one of at least 8 bytes), and otherwise longer.
    std::optional<std::uint32_t> totalLength;
};

struct Clip {
    Bytes bytes;
    Offset hdrl = 0;          // "hdrl", the start of "hdrlavih"
    Offset mainHeader = 0;    // avih dwWidth; dwHeight at +4
    Offset streamList = 0;    // the video stream's "strl", the start of "strlstrh"
    OptOffset audioStreamList;
    Offset formatChunk = 0;   // the video stream's "strf" id
    Offset record = 0;        // the record's magic
    OptOffset following;      // the chunk id behind the record
    OptOffset secondFormatChunk;  // the second codec stream's "strf" id
    OptOffset secondRecord;       // and its record's magic
    Offset movi = 0;          // "movi"
    Offset firstFrame = 0;    // the first video frame's data
    Offset idx1 = 0;          // "idx1" id; where movi ends when there is none
};

Clip BuildClip(const ClipLayout& layout);

// A version-5 record of 800 bytes, the old layout the upgrade grows into
// the chunk behind it (of `followingSize` data bytes).
ClipLayout OldRecordLayout(std::uint32_t followingSize = 4096);

}  // namespace sw::avi

/*
 * Builds small AVI clips in memory, byte by byte, from a description of their layout. BuildClip
 * makes one forward pass with a Writer and notes in the returned Clip where the interesting parts
 * landed, so a caller can find them without parsing. Sizes and index entries not known yet go in
 * as zeros and are patched once the data behind them is laid. RecordBuilder makes the record that
 * sits in each video "strf" chunk. The free functions make ready chunks and frame contents that a
 * caller can place in the layout.
 */
#include "tools/avi_builder.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

namespace sw::avi {

namespace {

constexpr std::uint32_t FRAME_RATE = 25;
constexpr std::uint32_t AUDIO_RATE = 8000;  // 8-bit mono PCM keeps the clips small
// 8000 / 25 = 320 bytes, with no remainder, so sound and picture stay in step. The count is even,
// so a sound chunk needs no pad byte.
constexpr std::uint32_t AUDIO_BYTES_PER_FRAME = AUDIO_RATE / FRAME_RATE;
// The same value as HAS_INDEX, but for another field: this one goes into the flags of an idx1
// entry, the other into those of the main header.
constexpr std::uint32_t KEYFRAME = 0x10;
constexpr std::uint32_t HAS_INDEX = 0x10;
// OpenDML: a standard index entry's size with this bit set is no key frame.
constexpr std::uint32_t DELTA_FRAME = 0x80000000u;
// Bytes of a super index before its first entry: 12 that are written out in BuildClip and 12
// reserved ones left zero.
constexpr std::uint32_t SUPER_INDEX_HEADER = 24;
// One entry: an eight-byte file offset, a four-byte size and a four-byte duration.
constexpr std::uint32_t SUPER_INDEX_ENTRY = 16;

// A growing little-endian buffer. Positions are handed out as offsets, not pointers, so they stay
// valid when the buffer reallocates. Chunks nest, and the innermost must be ended first, because
// End() measures up to the current end of the buffer.
class Writer {
public:
    Offset Here() const { return static_cast<Offset>(out_.size()); }
    void FourCC(const std::string& id) {
        // A short id is filled up with spaces and a long one is cut to four characters.
        for (std::size_t i = 0; i < 4; ++i) out_.push_back(i < id.size() ? static_cast<std::uint8_t>(id[i]) : ' ');
    }
    void U8(std::uint8_t v) { out_.push_back(v); }
    void U16(std::uint16_t v) {
        std::uint8_t b[2];
        StoreLe16(b, v);
        out_.insert(out_.end(), b, b + 2);
    }
    void U32(std::uint32_t v) {
        std::uint8_t b[4];
        StoreLe32(b, v);
        out_.insert(out_.end(), b, b + 4);
    }
    void Append(const Bytes& b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void Zeros(std::size_t n) { Fill(n, 0); }
    void Fill(std::size_t n, std::uint8_t v) { out_.insert(out_.end(), n, v); }

    // Returns where the size field is; End() fills it in.
    Offset BeginChunk(const std::string& id) {
        FourCC(id);
        Offset sizeAt = Here();
        U32(0);
        return sizeAt;
    }
    Offset BeginList(const std::string& id, const std::string& type) {
        Offset sizeAt = BeginChunk(id);
        // The type comes after the size field and so counts as part of the list's data. It lies at
        // the returned offset plus 4, which is how BuildClip finds it.
        FourCC(type);
        return sizeAt;
    }
    // Writes the size and pads the chunk to an even length.
    void End(Offset sizeAt) {
        // The size leaves out the id, the size field and the pad byte. Three bytes of data give a
        // size of 3 but take 12 bytes in the file. A surrounding list, ended later, does count the
        // pad.
        std::uint32_t size = Here() - (sizeAt + 4);
        StoreLe32(out_.data() + sizeAt, size);
        if (size % 2 != 0) out_.push_back(0);
    }
    // Overwrites four bytes that must already have been written; it never extends the buffer.
    void PatchU32(Offset at, std::uint32_t v) { StoreLe32(out_.data() + at, v); }
    Bytes Take() { return std::move(out_); }

private:
    Bytes out_;
};

struct IndexEntry {
    std::string id;
    // Counted from the "movi" type, not from the start of the file, so the first chunk in the list
    // has offset 4.
    std::uint32_t offset;
    std::uint32_t size;
};

// Writes the 56 bytes of a stream header. With a scale of 1 the rate is plainly units per second:
// frames for video, samples for audio. A sample size of 0 says that the units vary in size, as
// video frames do.
void StreamHeader(Writer& w, const std::string& type, const std::string& handler, std::uint32_t rate,
                  std::uint32_t length, std::uint32_t bufferSize, std::uint32_t sampleSize,
                  std::uint16_t right, std::uint16_t bottom) {
    Offset strh = w.BeginChunk("strh");
    w.FourCC(type);
    // An empty handler has to be zero; FourCC would turn it into four spaces.
    if (handler.empty()) {
        w.U32(0);
    } else {
        w.FourCC(handler);
    }
    w.U32(0);  // dwFlags
    w.U16(0);  // wPriority
    w.U16(0);  // wLanguage
    w.U32(0);  // dwInitialFrames
    w.U32(1);  // dwScale
    w.U32(rate);
    w.U32(0);  // dwStart
    w.U32(length);
    w.U32(bufferSize);
    w.U32(0xFFFFFFFF);  // dwQuality: the default
    w.U32(sampleSize);
    w.U16(0);  // rcFrame left, top, right, bottom
    w.U16(0);
    w.U16(right);
    w.U16(bottom);
    w.End(strh);
}

void AudioStreamList(Writer& w, std::uint32_t frames) {
    Offset strl = w.BeginList("LIST", "strl");
    // The length is in samples of one byte each: 10 frames give 3200.
    StreamHeader(w, "auds", "", AUDIO_RATE, frames * AUDIO_BYTES_PER_FRAME, AUDIO_BYTES_PER_FRAME, 1, 0, 0);
    Offset strf = w.BeginChunk("strf");
    w.U16(1);  // PCM
    w.U16(1);  // mono
    w.U32(AUDIO_RATE);
    w.U32(AUDIO_RATE);  // bytes per second
    w.U16(1);           // block align
    w.U16(8);           // bits per sample
    w.U16(0);           // no extra bytes
    w.End(strf);
    w.End(strl);
}

void Raw(Writer& w, const RawChunk& c) {
    Offset chunk = w.BeginChunk(c.id);
    w.Append(c.data);
    w.End(chunk);
}

}  // namespace

// The chunk has exactly `size` bytes: longer content is cut, shorter content is followed by zeros.
RawChunk JunkChunk(std::uint32_t size, const Bytes& content) {
    RawChunk c{"JUNK", Bytes(size, 0)};
    std::copy_n(content.begin(), std::min(c.data.size(), content.size()), c.data.begin());
    return c;
}

// The result holds the type and the children but no size of its own; Raw adds that when the list
// is written. Because the result is an ordinary chunk, lists can be nested.
RawChunk ListChunk(const std::string& type, const std::vector<RawChunk>& children) {
    Writer w;
    w.FourCC(type);
    for (const RawChunk& c : children) Raw(w, c);
    return {"LIST", w.Take()};
}

RawChunk OdmlList(std::uint32_t totalFrames) {
    Writer dmlh;
    dmlh.U32(totalFrames);
    // Together with the frame count this makes 248 bytes.
    dmlh.Zeros(244);
    return ListChunk("odml", {{"dmlh", dmlh.Take()}});
}

RawChunk InfoList(const Bytes& software) { return ListChunk("INFO", {{"ISFT", software}}); }

// Stores big-endian words, unlike Writer: the frame contents use the opposite byte order to the
// AVI structure around them.
Bytes Words(std::initializer_list<std::uint32_t> words) {
    Bytes out(words.size() * 4);
    std::uint8_t* p = out.data();
    for (std::uint32_t w : words) {
        StoreBe32(p, w);
        p += 4;
    }
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
    return out;
}

Bytes SampleHeader(std::uint8_t first) { return Words({Word(1, first), Word(2, 4), 0, 0, 0, 0}); }

Bytes FrameEnd() {
    Bytes out = Words({Word(0x1000, 0)});
    // XOR with 0 to 31 gives 32 different bytes, so a shifted or cut copy does not compare equal.
    for (int i = 0; i < 32; ++i) out.push_back(static_cast<std::uint8_t>(0xA5 ^ i));
    return out;
}

MetaItem Item(std::string fourcc, char type, std::string_view payload) {
    MetaItem item;
    item.fourcc = std::move(fourcc);
    item.type = type;
    item.payload.assign(payload.begin(), payload.end());
    return item;
}

// Packs the items one after another behind a leading word with the tag and the length. Each item
// is a four-byte id, filled up with zeros rather than spaces, a word of size and type, and the
// payload padded to four bytes.
Bytes MetadataChunk(std::uint16_t tag, const std::vector<MetaItem>& items) {
    Bytes payload;
    for (const MetaItem& item : items) {
        for (std::size_t i = 0; i < 4; ++i) {
            payload.push_back(i < item.fourcc.size() ? static_cast<std::uint8_t>(item.fourcc[i]) : 0);
        }
        // A declared size changes only what the item says of itself. The payload is still written
        // whole, so the two can be made to disagree.
        std::uint32_t size = item.declaredSize.value_or(static_cast<std::uint32_t>(item.payload.size()));
        std::uint8_t header[4];
        // The size takes the low 24 bits and the type the top byte: type 'c' with 5 bytes gives
        // 0x63000005, stored as 05 00 00 63. The cast through uint8_t keeps a negative char from
        // spreading its sign bits.
        StoreLe32(header, (size & 0xFFFFFF) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(item.type)) << 24));
        payload.insert(payload.end(), header, header + 4);
        payload.insert(payload.end(), item.payload.begin(), item.payload.end());
        while (payload.size() % 4 != 0) payload.push_back(0);
    }
    // The length counts words after the leading one. A single item with 5 bytes of payload takes 4
    // + 4 + 5 = 13 bytes, padded to 16, so the length is 4. It must fit in 16 bits.
    return Join({Words({Word(tag, static_cast<std::uint16_t>(payload.size() / 4))}), payload});
}

// The smallest frame made here: 24 bytes of header, 8 for the two dimensions and 36 for the end,
// 68 in all.
Bytes DefaultFrame(std::uint16_t width, std::uint16_t height) {
    return Join({SampleHeader(), Words({Word(20, width), Word(21, height)}), FrameEnd()});
}

RecordBuilder& RecordBuilder::Size(std::uint32_t bytes) {
    size_ = bytes;
    return *this;
}

// Changes only the size written inside the record; the number of bytes built still comes from
// Size().
RecordBuilder& RecordBuilder::StoredSize(std::uint32_t size) {
    storedSize_ = size;
    return *this;
}

RecordBuilder& RecordBuilder::Version(std::uint32_t version) {
    version_ = version;
    return *this;
}

RecordBuilder& RecordBuilder::Kind(std::uint32_t code) {
    kind_ = code;
    return *this;
}

RecordBuilder& RecordBuilder::Variant(std::uint32_t code) {
    variant_ = code;
    return *this;
}

RecordBuilder& RecordBuilder::Background(std::uint8_t byte) {
    background_ = byte;
    // The function wins over the byte in Build(), so it is dropped here to let the later call
    // count.
    backgroundAt_ = nullptr;
    return *this;
}

RecordBuilder& RecordBuilder::Background(std::uint8_t (*byteAt)(std::size_t offset)) {
    backgroundAt_ = byteAt;
    return *this;
}

RecordBuilder& RecordBuilder::With(std::function<void(CodecExtHeader&)> fields) {
    // An empty function is ignored, which lets BuildClip pass on a layout's fillRecord without
    // asking whether it is set.
    if (fields) fields_.push_back(std::move(fields));
    return *this;
}

RecordBuilder& RecordBuilder::EveryField() { return With(FillEveryField); }

Bytes LooseRecord(const RecordBuilder& record) {
    const Bytes built = record.Build();
    // The 48 bytes are the distance from a "strf" id to its record in a clip: 8 of chunk header
    // and 40 of bitmap header. Apart from the id they stay zero, the chunk size included.
    Bytes out(48 + built.size(), 0);
    std::memcpy(out.data(), "strf", 4);
    std::copy(built.begin(), built.end(), out.begin() + 48);
    return out;
}

void FillEveryField(CodecExtHeader& r) {
    r.set_timecode("01:02:03:04");
    r.set_reel_name("A001C002");
    // The text has a comma, double quotes and a line break, so output that must quote or escape
    // them is put to work.
    r.set_log_comment("Take two, \"wind\"\nsecond line");
    r.set_take_number(65535);
    r.set_shot_number(12);
    r.set_scene_number(42);
    r.set_camera_number(255);
    r.set_project_number(7);
    r.set_shot_year(2007);
    r.set_shot_month(1);
    r.set_shot_day(2);
    r.set_shot_hour(15);
    r.set_shot_minute(24);
    r.set_shot_second(5);
    // 1.2 has no exact binary form, so what is read back should be compared with the float, not
    // with the decimal text.
    const float matrix[12] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1.2f, -0.25f};
    for (std::size_t i = 0; i < 12; ++i) r.set_color_matrix(i, matrix[i]);
    r.set_white_balance(0, 1.0f);
    r.set_white_balance(1, 1.245f);
    r.set_white_balance(2, 1.245f);
    r.set_white_balance(3, 2.344f);
    r.set_look_file_code(0xab12cd34u);
    r.set_process_flags(9);
    r.set_bfmt(3);
}

// The order decides who wins: background first, then the standard fields, then the added functions
// in the order they were given. A function can therefore overwrite even the magic, and bytes that
// nothing sets keep the background.
Bytes RecordBuilder::Build() const {
    Bytes out(size_, background_);
    if (backgroundAt_ != nullptr) {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = backgroundAt_(i);
    }
    // A view of `out`, not a copy: the setters write straight into the bytes returned below.
    CodecExtHeader record{std::span<std::uint8_t>(out)};
    record.set_magic(EXT_HEADER_MAGIC);
    record.set_size(storedSize_.value_or(size_));
    record.set_version(version_);
    record.set_kind_code(kind_);
    record.set_variant_code(variant_);
    for (const auto& fields : fields_) fields(record);
    return out;
}

ClipLayout OldRecordLayout(std::uint32_t followingSize) {
    ClipLayout layout;
    layout.recordSize = 800;
    layout.recordVersion = 5;
    layout.followingSize = followingSize;
    return layout;
}

// Lays the clip out front to back. In the returned Clip, offsets of lists point at the list type,
// those of the format and following chunks at the chunk id, and those of the records and the first
// frame at the data itself.
Clip BuildClip(const ClipLayout& layout) {
    Clip clip;
    Writer w;
    const auto frameCount = static_cast<std::uint32_t>(layout.frames.size());
    std::uint32_t largestFrame = 0;
    for (const Bytes& f : layout.frames) largestFrame = std::max(largestFrame, static_cast<std::uint32_t>(f.size()));
    const bool audio = layout.audio != Audio::None;
    // The digit in a chunk id is the stream's number, which follows the order of the stream lists.
    // With audio before video the frames are "01dc" and the sound "00wb".
    const char videoIndex = layout.audio == Audio::Before ? '1' : '0';
    const char audioIndex = layout.audio == Audio::Before ? '0' : '1';
    const std::string videoId = !layout.frameId.empty() ? layout.frameId : std::string{'0', videoIndex, 'd', 'c'};
    const std::string audioId{'0', audioIndex, 'w', 'b'};
    const std::uint16_t right = layout.frameRight.value_or(static_cast<std::uint16_t>(layout.width));
    const std::uint16_t bottom = layout.frameBottom.value_or(static_cast<std::uint16_t>(layout.height));

    Offset riff = w.BeginList("RIFF", "AVI ");
    for (const RawChunk& c : layout.beforeHeaderList) Raw(w, c);
    Offset hdrl = w.BeginList("LIST", "hdrl");
    clip.hdrl = hdrl + 4;

    Offset avih = w.BeginChunk("avih");
    w.U32(1000000 / FRAME_RATE);  // dwMicroSecPerFrame
    // Most bytes per second: a largest frame of 1000 bytes with audio gives 1000 * 25 + 8000 =
    // 33000.
    w.U32(largestFrame * FRAME_RATE + (audio ? AUDIO_RATE : 0));
    w.U32(0);  // dwPaddingGranularity
    w.U32(HAS_INDEX);
    w.U32(frameCount);
    w.U32(0);  // dwInitialFrames
    w.U32((audio ? 2 : 1) + (layout.secondCodecStream ? 1 : 0));  // dwStreams
    w.U32(largestFrame);
    // Points at the width, 32 bytes into the data of "avih", not at the chunk's start.
    clip.mainHeader = w.Here();
    w.U32(layout.width);
    w.U32(layout.height);
    w.Zeros(16);  // dwReserved
    w.End(avih);
    if (layout.junkAfterMainHeader > 0) {
        Offset junk = w.BeginChunk("JUNK");
        w.Zeros(layout.junkAfterMainHeader);
        w.End(junk);
    }

    if (layout.audio == Audio::Before) {
        // The list is not begun yet, so 8 skips its id and size and lands on the "strl" type, as
        // streamList does for video.
        clip.audioStreamList = w.Here() + 8;
        AudioStreamList(w, frameCount);
    }

    // The video stream list; its strf, record and following chunk ids.
    struct VideoOffsets {
        Offset streamList, formatChunk, record;
        OptOffset following;
    };
    // Where the first video stream's super index entries lie, filled in
    // once movi is laid out.
    OptOffset superEntries;
    // Run a second time for a second codec stream, which gets the same format, record and
    // following chunks. It reads and sets superEntries, so the first run alone claims the super
    // index.
    auto videoStreamList = [&]() {
        VideoOffsets at{};
        Offset strl = w.BeginList("LIST", "strl");
        at.streamList = strl + 4;
        StreamHeader(w, "vids", layout.handler, FRAME_RATE, frameCount, largestFrame, 0, right, bottom);
        at.formatChunk = w.Here();
        Offset strf = w.BeginChunk("strf");
        // The bitmap header's size covers the record behind it: an 800-byte record gives 840.
        w.U32(layout.biSize.value_or(40 + layout.recordSize));
        w.U32(static_cast<std::uint32_t>(layout.bitmapWidth.value_or(static_cast<std::int32_t>(layout.width))));
        // Negative values keep their two's complement bits through the cast, so a bottom-up or
        // top-down height can be stored as given.
        w.U32(static_cast<std::uint32_t>(layout.bitmapHeight.value_or(static_cast<std::int32_t>(layout.height))));
        w.U16(1);   // biPlanes
        w.U16(24);  // biBitCount
        w.FourCC("VQRX");
        w.U32(largestFrame);  // biSizeImage: what a compressed frame takes at most
        w.Zeros(16);  // pixels per metre, colours used and important
        at.record = w.Here();
        RecordBuilder record;
        record.Size(layout.recordSize).Version(layout.recordVersion).Kind(layout.kindCode).Variant(layout.variantCode);
        if (layout.recordSizeField) record.StoredSize(*layout.recordSizeField);
        w.Append(record.With(layout.fillRecord).Build());
        w.End(strf);

        if (layout.following != Following::None) {
            at.following = w.Here();
            Offset chunk = w.BeginChunk(layout.following == Following::Junk ? "JUNK" : "indx");
            Bytes data(layout.followingSize, 0);
            if (layout.following == Following::Junk) {
                std::copy_n(layout.followingData.begin(), std::min(data.size(), layout.followingData.size()),
                            data.begin());
            } else {
                // An OpenDML super index, its entries to come.
                Writer head;
                head.U16(SUPER_INDEX_ENTRY / 4);  // wLongsPerEntry
                head.U8(0);                       // bIndexSubType
                head.U8(0);                       // bIndexType: an index of indexes
                // Already set means this is the second video stream, whose index is left empty.
                head.U32(superEntries ? 0 : layout.superIndexEntries);  // nEntriesInUse
                head.FourCC(videoId);
                Bytes h = head.Take();
                // Everything after these 12 bytes stays zero until standardIndex patches it.
                // followingSize must have room for the entries, 24 + 16 each: four need 88 bytes,
                // or the patches would land in what follows the chunk.
                std::copy_n(h.begin(), std::min(data.size(), h.size()), data.begin());
                if (!superEntries && layout.superIndexEntries > 0) superEntries = w.Here() + SUPER_INDEX_HEADER;
            }
            w.Append(data);
            w.End(chunk);
        }
        for (const RawChunk& c : layout.streamListTail) Raw(w, c);
        w.End(strl);
        return at;
    };
    const VideoOffsets video = videoStreamList();
    clip.streamList = video.streamList;
    clip.formatChunk = video.formatChunk;
    clip.record = video.record;
    clip.following = video.following;
    if (layout.secondCodecStream) {
        const VideoOffsets second = videoStreamList();
        clip.secondFormatChunk = second.formatChunk;
        clip.secondRecord = second.record;
    }

    if (layout.audio == Audio::After) {
        clip.audioStreamList = w.Here() + 8;
        AudioStreamList(w, frameCount);
    }
    for (const RawChunk& c : layout.headerListTail) Raw(w, c);
    w.End(hdrl);
    for (const RawChunk& c : layout.beforeMovi) Raw(w, c);

    Offset movi = w.BeginList("LIST", "movi");
    clip.movi = movi + 4;
    std::vector<IndexEntry> index;
    // The video frames a standard index is still to list: data offset, size.
    std::vector<std::pair<Offset, std::uint32_t>> unlisted;
    std::uint32_t listed = 0;  // standard indexes laid so far
    // Lists the frames gathered since the last call in an "ix00" chunk inside movi, then fills in
    // the matching super index entry. It may run only when superEntries is set.
    auto standardIndex = [&]() {
        Writer ix;
        ix.U16(2);  // wLongsPerEntry
        ix.U8(0);   // bIndexSubType
        ix.U8(1);   // bIndexType: an index of chunks
        ix.U32(static_cast<std::uint32_t>(unlisted.size()));
        ix.FourCC(videoId);
        ix.U32(0);  // qwBaseOffset: the entries are file offsets
        ix.U32(0);
        ix.U32(0);  // dwReserved3
        for (std::size_t k = 0; k < unlisted.size(); ++k) {
            // An absolute offset to the frame's data, past its chunk header, whereas idx1 points
            // at the chunk id relative to movi.
            ix.U32(unlisted[k].first);
            // The first frame of each standard index counts as a key frame and the others as delta
            // frames.
            ix.U32(unlisted[k].second | (k == 0 ? 0 : DELTA_FRAME));
        }
        const Offset at = w.Here();
        Raw(w, {"ix00", ix.Take()});
        const Offset entry = *superEntries + listed * SUPER_INDEX_ENTRY;
        w.PatchU32(entry, at);  // qwOffset
        w.PatchU32(entry + 4, 0);
        // The size includes the chunk header: three frames take 8 + 24 + 3 * 8 = 56 bytes.
        w.PatchU32(entry + 8, w.Here() - at);  // dwSize
        w.PatchU32(entry + 12, static_cast<std::uint32_t>(unlisted.size()));  // dwDuration in frames
        ++listed;
        unlisted.clear();
    };
    for (std::size_t i = 0; i < layout.frames.size(); ++i) {
        const Bytes& data = layout.frames[i];
        // Taken before BeginChunk, so that the offset is that of the chunk id.
        index.push_back({videoId, w.Here() - clip.movi, static_cast<std::uint32_t>(data.size())});
        Offset chunk = w.BeginChunk(videoId);
        if (i == 0) clip.firstFrame = w.Here();
        unlisted.emplace_back(w.Here(), static_cast<std::uint32_t>(data.size()));
        w.Append(data);
        w.End(chunk);
        if (audio) {
            index.push_back({audioId, w.Here() - clip.movi, AUDIO_BYTES_PER_FRAME});
            Offset sound = w.BeginChunk(audioId);
            w.Fill(AUDIO_BYTES_PER_FRAME, 0x80);  // 8-bit silence
            w.End(sound);
        }
        // Frames shared out in order: standard index k ends after frame
        // (k + 1) * frames / entries - 1.
        if (superEntries && (i + 1) * layout.superIndexEntries >= (listed + 1) * layout.frames.size()) {
            // Ten frames over four entries end an index after frames 3, 5, 8 and 10. The last
            // frame always meets the condition, so no frame is left unlisted. With more entries
            // than frames each frame gets its own index and the spare entries stay zero.
            standardIndex();
        }
    }
    w.End(movi);

    // Set in either case; with a super index no idx1 follows, and this is just the end of movi.
    clip.idx1 = w.Here();
    if (!superEntries) {
        Offset idx1 = w.BeginChunk("idx1");
        for (const IndexEntry& e : index) {
            w.FourCC(e.id);
            w.U32(KEYFRAME);
            w.U32(e.offset);
            w.U32(e.size);
        }
        w.End(idx1);
    }

    if (layout.totalLength && *layout.totalLength > w.Here()) {
        std::uint32_t gap = *layout.totalLength - w.Here();
        Offset pad = w.BeginChunk("JUNK");
        // The chunk's own header takes 8 bytes of the gap: 100 missing bytes become 8 + 92. A gap
        // below 8 still gets a whole empty chunk, so the clip then ends past the wanted length.
        w.Zeros(gap >= 8 ? gap - 8 : 0);
        w.End(pad);
    }
    // Ended last, so that the RIFF size takes in the index and the padding too.
    w.End(riff);

    clip.bytes = w.Take();
    return clip;
}

}  // namespace sw::avi

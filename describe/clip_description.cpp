/*
 * Builds a report of one clip from its head in the buffer, and turns such a report into event
 * lines. A single landmark pass says where the stream list, record and frame lie; a part whose
 * landmark is missing or whose bytes are not held stays empty, to be told as none or left out. One
 * shared check decides whether there is a record to show, both for reading it as stored and for
 * working out its fields after an upgrade, which runs on a copy so that the buffer keeps the bytes
 * as read.
 */
#include "describe/clip_description.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "exthdr/codec_ext_header.h"
#include "fields/report_form.h"
#include "sampletags/sample_tag_stream.h"
#include "scan/frame_size_fix.h"
#include "scan/landmark_pass.h"
#include "scan/stream_order.h"
#include "upgrade/header_upgrade.h"

namespace sw::describe {

namespace {

using events::Message;

// Distances from the stream list ("strlstrh") to its stream header's type
// and to its bitmap header's sizes.
constexpr std::int64_t STREAM_TYPE = 12;
// "strl", "strh" and the chunk size take 12 bytes and the stream header 56, so "strf" stands at
// 68, its data at 76 and, behind the 4-byte biSize, the width at 80.
constexpr std::int64_t BITMAP_WIDTH = 80;
constexpr std::int64_t BITMAP_HEIGHT = 84;

// Only a video stream's format is a bitmap header: a sound stream's strf
// holds no picture size at those bytes.
bool IsVideoStream(const FileBuffer& buffer, std::int64_t streamList) {
    return buffer.Matches(streamList + STREAM_TYPE, "vids", 4);
}

// Follows the items until no next one is found, `current` being where the payload of `item`
// starts. The declared size is kept even when the head ends inside the payload: with 1000 bytes
// read, an item of 24 bytes at 990 keeps size 24 and gets 10 payload bytes.
std::vector<metaio::FrameItem> FrameItems(const FileBuffer& buffer, const SampleTagStream& stream) {
    std::vector<metaio::FrameItem> items;
    std::uint32_t chunkBytes = 0;
    MetadataItem item;
    OptOffset current = FirstMetadataItem(stream, chunkBytes, item);
    OptOffset chunkFirst = current;
    while (current) {
        metaio::FrameItem out{item.fourcc, item.itemType, item.itemSize, {}};
        // Clamping the offset first keeps the unsigned subtraction from wrapping: an item at 1200
        // with 1000 bytes read leaves 0, not a huge count.
        const std::size_t left = buffer.bytesRead - std::min<std::size_t>(*current, buffer.bytesRead);
        const std::size_t shown = std::min<std::size_t>(item.itemSize, left);
        if (shown > 0) {
            const std::span<const std::uint8_t> bytes = buffer.View(*current, shown);
            out.payload.assign(bytes.begin(), bytes.end());
        }
        items.push_back(std::move(out));
        current = NextMetadataItem(stream, chunkFirst, *current, item);
    }
    return items;
}

void TellPair(const char* label, const std::optional<metaio::FrameSizes::Pair>& pair, events::Sink& events) {
    if (pair) {
        events.Tell(events::Make(Message::ReportFrameSize, label, pair->width, pair->height));
    } else {
        events.Tell(events::Make(Message::ReportNoFrameSize, label));
    }
}

}  // namespace

// Both fields must be readable before a caller asks for them: FieldsWhenStored picks its path by
// size and version.
OptOffset ReportedRecord(FileBuffer& buffer, const PassLandmarks& found) {
    if (!found.codecStream || !found.extHeader) return {};
    const CodecExtHeader header(buffer, *found.extHeader);
    if (!header.HasField(ext_offset::size, 4) || !header.HasField(ext_offset::version, 4)) return {};
    return found.extHeader;
}

std::optional<metaio::ClipFields> FieldsWhenStored(FileBuffer& buffer) {
    const OptOffset at = ReportedRecord(buffer, FindLandmarks(buffer));
    if (!at) return std::nullopt;
    const CodecExtHeader header(buffer, *at);
    const std::uint32_t size = header.size();
    const std::uint32_t version = header.version();
    // A record the upgrade cannot reach takes no row's values anyway.
    if (version >= 6 || size > CURRENT_EXT_HEADER_SIZE || !buffer.Holds(*at, size)) {
        // Also the way out for a record larger than the current layout, which would overrun the
        // array below, and for one whose bytes are not all held.
        return metaio::ReadClipFields(header);
    }
    // Zeroed at the full current size, so what lies past a shorter record's own bytes is 0 when
    // the conversion starts.
    std::array<std::uint8_t, CURRENT_EXT_HEADER_SIZE> bytes{};
    const std::span<const std::uint8_t> stored = buffer.View(*at, size);
    std::copy(stored.begin(), stored.end(), bytes.begin());
    CodecExtHeader upgraded{std::span<std::uint8_t>(bytes)};
    ConvertToCurrentLayout(upgraded, size, version);
    return metaio::ReadClipFields(upgraded);
}

metaio::ClipReport DescribeClip(FileBuffer& buffer, const std::string& fullName) {
    metaio::ClipReport clip;
    clip.file = fullName;
    const PassLandmarks found = FindLandmarks(buffer);
    clip.codec = found.codecStream;
    if (CodecStreamNotFirst(buffer, found.streamList, found.codecStream)) {
        clip.notHandled = metaio::NotHandled::CodecStreamNotFirst;
    }
    if (const OptOffset record = ReportedRecord(buffer, found)) {
        clip.record = metaio::ReadClipFields(CodecExtHeader(buffer, *record));
    }
    if (found.mainHeader && buffer.Holds(*found.mainHeader, 8)) {
        clip.frame.avih = metaio::FrameSizes::Pair{buffer.LoadLe32(*found.mainHeader),
                                                   buffer.LoadLe32(*found.mainHeader + 4)};
    }
    if (found.streamList && IsVideoStream(buffer, *found.streamList) && buffer.Holds(*found.streamList + BITMAP_WIDTH, 8)) {
        // Read as signed because a bitmap's height is negative when its rows are stored top-down:
        // 0xFFFFFBC8 is -1080.
        clip.frame.bitmap = metaio::FrameSizes::Pair{
            static_cast<std::int32_t>(buffer.LoadLe32(*found.streamList + BITMAP_WIDTH)),
            static_cast<std::int32_t>(buffer.LoadLe32(*found.streamList + BITMAP_HEIGHT))};
    }
    if (found.frame) {
        const SampleTagStream stream{&buffer, *found.frame, found.frameLength};
        const EncodedSize encoded = EncodedFrameSize(stream);
        if (encoded.width != 0 || encoded.height != 0) {
            clip.frame.encoded = metaio::FrameSizes::Pair{encoded.width, encoded.height};
        }
        // Set even when the frame has no items, so the heading is still told with nothing under
        // it; without a frame it stays unset and the heading is left out.
        clip.items = FrameItems(buffer, stream);
    }
    return clip;
}

void TellClipReport(const metaio::ClipReport& clip, events::Sink& events) {
    const auto tell = [&events](auto&&... args) { events.Tell(events::Make(args...)); };
    tell(Message::ReportCodec, clip.codec ? "yes" : "no");
    if (const std::string_view why = metaio::NotHandledText(clip.notHandled); !why.empty()) {
        tell(Message::ReportReason, why);
    }
    // Only a sealed clip says so: a report of any other stays as it was.
    for (const metaio::SealReport& seal : clip.seals.value_or(std::vector<metaio::SealReport>{})) {
        std::string formats;
        for (const auto& hash : seal.hashes) formats += (formats.empty() ? "" : ", ") + hash.first;
        if (formats.empty()) formats = "none";
        // Must be asked first: the other two branches dereference `generation`, so a seal that is
        // not marked unreadable has to carry one.
        if (seal.unreadable) {
            tell(Message::ReportSealedUnreadable, seal.folder, *seal.unreadable);
        } else if (!seal.through.empty()) {
            tell(Message::ReportSealedThrough, seal.folder, seal.through, *seal.generation, formats);
        } else {
            tell(Message::ReportSealed, seal.folder, *seal.generation, formats);
        }
    }
    if (clip.record) {
        const metaio::ClipFields& f = *clip.record;
        tell(Message::ReportRecordVersion, static_cast<unsigned>(f.version));
        tell(Message::ReportRecordSize, static_cast<unsigned>(f.size));
        tell(Message::BlankLine);
        // As the metadata report words them, BFMT added.
        fields::TellReportLines(fields::Report::Clip, [&f](fields::Tag tag) { return f[tag]; }, events);
    } else {
        tell(Message::ReportNoRecord);
    }
    tell(Message::BlankLine);
    TellPair("Frame size (avih)", clip.frame.avih, events);
    TellPair("Frame size (bitmap header)", clip.frame.bitmap, events);
    TellPair("Frame size (encoded)", clip.frame.encoded, events);
    if (clip.items) {
        tell(Message::FrameMetadataHeading);
        for (const metaio::FrameItem& item : *clip.items) {
            // The fourcc is told low byte first, which is its order in the file: 0x43564544 gives
            // D, E, V, C. The size is the declared one, so it can exceed the number of bytes shown
            // in hex.
            tell(Message::ReportItem, static_cast<int>(item.fourcc & 0xFF), static_cast<int>((item.fourcc >> 8) & 0xFF),
                 static_cast<int>((item.fourcc >> 16) & 0xFF), static_cast<int>(item.fourcc >> 24),
                 static_cast<int>(item.type), static_cast<unsigned>(item.size), metaio::HexBytes(item.payload));
        }
    }
}

}  // namespace sw::describe

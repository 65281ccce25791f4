#include "scan/frame_size_fix.h"

#include "exthdr/codec_ext_header.h"
#include "sampletags/sample_tag_stream.h"

namespace sw {

namespace {

// Distances from the stream list ("strlstrh") to the fields it reaches.
constexpr std::int64_t FRAME_RIGHT = 64;
constexpr std::int64_t FRAME_BOTTOM = 66;
constexpr std::int64_t BITMAP_WIDTH = 80;
constexpr std::int64_t BITMAP_HEIGHT = 84;

// By value: a negative biWidth or biHeight never equals a size.
bool Equals(std::int32_t field, std::uint32_t size) {
    return field >= 0 && static_cast<std::uint32_t>(field) == size;
}

}  // namespace

EncodedSize EncodedFrameSize(const SampleTagStream& frame) {
    EncodedSize e;
    std::uint16_t v = 0;
    if (FindSampleTag(frame, 20, v)) {
        e.width = v;
        if (FindSampleTag(frame, 85, v)) {
            e.height = v;
        } else if (FindSampleTag(frame, 21, v)) {
            e.height = v == 544 ? 540 : v;
        }
    } else {
        if (FindSampleTag(frame, 27, v)) e.width = static_cast<std::uint16_t>(v * 8);
        if (FindSampleTag(frame, 28, v)) {
            const auto h = static_cast<std::uint16_t>(v * 8);
            e.height = h == 544 ? 540 : h;
        }
    }
    return e;
}

bool FixFrameSize(FileBuffer& buffer, const ScanState& scan, Offset frame, std::int32_t length,
                  SizeMode sizeMode, events::Sink& events) {
    if (sizeMode == SizeMode::Keep || !scan.mainHeader || !scan.streamList || !scan.extHeader) return false;
    const std::int64_t main = *scan.mainHeader;
    const std::int64_t list = *scan.streamList;
    const std::int64_t record = *scan.extHeader;
    // A size field cut off by the end of the bytes read is not the file's:
    // then nothing is compared, changed or printed.
    if (!buffer.Holds(main, 8) || !buffer.Holds(list + FRAME_RIGHT, 4) || !buffer.Holds(list + BITMAP_WIDTH, 8)) {
        return false;
    }
    if (sizeMode == SizeMode::Restore && !buffer.Holds(record + static_cast<std::int64_t>(ext_offset::version), 4)) {
        return false;
    }

    const std::int64_t dwWidth = main;
    const std::int64_t dwHeight = main + 4;
    const std::int64_t right = list + FRAME_RIGHT;
    const std::int64_t bottom = list + FRAME_BOTTOM;
    const std::int64_t biWidth = list + BITMAP_WIDTH;
    const std::int64_t biHeight = list + BITMAP_HEIGHT;

    EncodedSize e = EncodedFrameSize(SampleTagStream{&buffer, frame, length});
    const std::uint32_t mainWidth = buffer.LoadLe32(dwWidth);
    const std::uint32_t mainHeight = buffer.LoadLe32(dwHeight);
    if ((e.width == 0 || e.height == 0) && (mainWidth == 960 || mainWidth == 640 || mainWidth == 1024)) {
        e.width = static_cast<std::uint16_t>(mainWidth);
        e.height = static_cast<std::uint16_t>(mainHeight);
    }

    // A picture of no width or height is nothing to fix: doubling 0 changes
    // no size, so "updated" would be a false report, and Restore would
    // renumber the record for nothing.
    if (e.width == 0 || e.height == 0) return false;

    // The announced size to look for, and the one to put in its place.
    const std::uint32_t w = e.width, h = e.height;
    const bool doubling = sizeMode == SizeMode::New;
    const std::uint32_t fromW = doubling ? w : 2 * w, fromH = doubling ? h : 2 * h;
    const std::uint32_t toW = doubling ? 2 * w : w, toH = doubling ? 2 * h : h;

    const auto bitmapWidth = static_cast<std::int32_t>(buffer.LoadLe32(biWidth));
    const auto bitmapHeight = static_cast<std::int32_t>(buffer.LoadLe32(biHeight));
    if (mainWidth != fromW || mainHeight != fromH || !Equals(bitmapWidth, fromW) || !Equals(bitmapHeight, fromH)) {
        return false;
    }

    buffer.StoreLe32(dwWidth, toW);
    buffer.StoreLe32(biWidth, toW);
    buffer.StoreLe32(dwHeight, toH);
    buffer.StoreLe32(biHeight, toH);
    if (doubling) {
        events.Tell(events::Make(events::Message::FrameSizeDoubled));
    } else {
        events.Tell(events::Make(events::Message::FrameSizeRestored));
        // Only the current layout's renumbering is undone: a 6 stays 6, an
        // old-layout record keeps its version (6 would mislabel it), and 8
        // or above is never renumbered.
        CodecExtHeader ext(buffer, *scan.extHeader);
        if (ext.version() == CURRENT_EXT_HEADER_VERSION) ext.set_version(6);
    }
    if (std::uint32_t{buffer.LoadLe16(right)} == fromW && std::uint32_t{buffer.LoadLe16(bottom)} == fromH) {
        buffer.StoreLe16(right, static_cast<std::uint16_t>(toW));
        buffer.StoreLe16(bottom, static_cast<std::uint16_t>(toH));
    }
    return true;
}

}  // namespace sw

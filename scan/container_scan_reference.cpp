#include "scan/container_scan_reference.h"

#include "exthdr/codec_ext_header.h"
#include "exthdr/header_upgrade.h"
#include "sampletags/metadata_listing.h"
#include "scan/frame_size_fix.h"

namespace sw {

namespace {

constexpr std::uint8_t MAGIC_BYTES[4] = {0x78, 0x56, 0x34, 0x12};

// A record whose codes lie beyond the bytes read is not one the tool may
// act on: it counts as a kind other than 1.
bool RecordUsable(FileBuffer& buffer, Offset at, bool needVariant) {
    CodecExtHeader record(buffer, at);
    if (!record.HasField(ext_offset::kind_code, 4) || !record.HasField(ext_offset::variant_code, 4)) return false;
    return record.kind_code() == 1 && (!needVariant || record.variant_code() == 4);
}

// "00d" eight bytes back (the id of a frame of stream 0, fourth character
// free), then tag 1 with any value below 256 and tag 2 with the value 4.
bool IsFirstVideoFrame(const FileBuffer& buffer, std::int64_t p) {
    if (!buffer.Matches(p - 8, "00d", 3) || !buffer.Holds(p, 8)) return false;
    const std::uint8_t* d = buffer.data() + p;
    return d[0] == 0x00 && d[1] == 0x01 && d[2] == 0x00 && d[4] == 0x00 && d[5] == 0x02 && d[6] == 0x00 &&
           d[7] == 0x04;
}

}  // namespace

ScanResult ScanContainerReference(FileBuffer& buffer, const RunOptions& options, RunState& state) {
    ScanState scan;
    scan.bytesRead = static_cast<std::int32_t>(buffer.bytesRead);

    for (std::int64_t p = 0; p < scan.bytesRead; ++p) {
        scan.position = static_cast<std::int32_t>(p);
        const auto here = static_cast<Offset>(p);

        if (!scan.mainHeader && buffer.Matches(p, "hdrlavih", 8)) {
            scan.mainHeader = here + 44;
        }

        // Only the first stream list is ever examined. A handler cut off by
        // the end of the bytes read does not name the codec.
        if (!scan.streamList && buffer.Matches(p, "strlstrh", 8)) {
            scan.streamList = here;
            scan.codecStream = buffer.Matches(p + 16, "VQRX", 4);
        }

        if (scan.codecStream && scan.extHeader && scan.mainHeader && RecordUsable(buffer, *scan.extHeader, false) &&
            IsFirstVideoFrame(buffer, p)) {
            const std::int32_t length = scan.bytesRead - scan.position;
            if (FixFrameSize(buffer, scan, here, length, options.sizeMode)) scan.changed = true;
            if (options.listMetadata) ListSampleMetadata(SampleTagStream{buffer.bytes(), here, length});
            break;
        }

        // Every record met replaces the one before: the last one wins.
        if (buffer.Matches(p, MAGIC_BYTES, 4) && buffer.Matches(p - 48, "strf", 4)) {
            scan.extHeader = here;
            scan.formatChunk = here - 48;
        }

        // Any later JUNK or indx id counts, even one inside the record's own text.
        if (scan.codecStream && scan.extHeader && !scan.headerHandled && RecordUsable(buffer, *scan.extHeader, true) &&
            (buffer.Matches(p, "JUNK", 4) || buffer.Matches(p, "indx", 4))) {
            if (HandleHeaderLandmark(buffer, here, *scan.extHeader, *scan.formatChunk, options, state)) {
                scan.changed = true;
            }
            scan.headerHandled = true;
        }
    }

    return ScanResult{scan.changed, scan.extHeader};
}

}  // namespace sw

#include "scan/container_scan_reference.h"

#include "exthdr/codec_ext_header.h"
#include "exthdr/header_upgrade.h"
#include "sampletags/metadata_listing.h"
#include "scan/frame_size_fix.h"
#include "scan/landmarks.h"

namespace sw {

using landmarks::IsFirstVideoFrame;
using landmarks::MAGIC_BYTES;
using landmarks::RecordUsable;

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
            if (options.listMetadata) ListSampleMetadata(SampleTagStream{&buffer, here, length});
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

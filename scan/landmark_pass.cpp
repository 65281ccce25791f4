#include "scan/landmark_pass.h"

#include "scan/candidate_search.h"
#include "scan/container_scan_rules.h"

namespace sw {

namespace {

// The tests of the editing pass in its order (scan_rules::TestsAt). The
// header step is only marked as done, which is all the later tests see of
// it when it changes nothing; the pass ends at the first frame, or once the
// first stream list is another codec's, as there.
template <typename Search>
PassLandmarks FindWith(FileBuffer& buffer) {
    using namespace landmarks;
    ScanState scan;
    scan.bytesRead = static_cast<std::int32_t>(buffer.bytesRead);
    PassLandmarks found;
    Search search(buffer);
    ArmedTests armed = scan_rules::Armed(buffer, scan);
    for (std::int64_t p = 0; (p = search.Next(p, armed)) < scan.bytesRead; ++p) {
        const auto here = static_cast<Offset>(p);
        bool recorded = false;
        if (scan_rules::MainHeaderArmed(scan) && Matches<MAIN_HEADER>(buffer, p)) {
            scan.mainHeader = here + 44;
            recorded = true;
        }
        if (scan_rules::StreamListArmed(scan) && Matches<STREAM_LIST>(buffer, p)) {
            scan.streamList = here;
            scan.codecStream = PieceMatches(buffer, p, CODEC_HANDLER);
            recorded = true;
        }
        if (scan_rules::FrameArmed(buffer, scan) && Matches<FRAME>(buffer, p)) {
            found.frame = here;
            found.frameLength = static_cast<std::int32_t>(scan.bytesRead - p);
            break;
        }
        if (Matches<RECORD>(buffer, p)) {
            scan.extHeader = here;
            scan.formatChunk = here - 48;
            recorded = true;
        }
        if (scan_rules::HeaderArmed(buffer, scan) && (Matches<JUNK_ID>(buffer, p) || Matches<INDX_ID>(buffer, p))) {
            scan.headerHandled = true;
            recorded = true;
        }
        if (recorded) {
            if (scan_rules::Settled(scan)) break;
            armed = scan_rules::Armed(buffer, scan);
        }
    }
    found.mainHeader = scan.mainHeader;
    found.streamList = scan.streamList;
    found.codecStream = scan.codecStream;
    // As the editing pass hands it back: another codec's clip has none.
    if (!scan_rules::Settled(scan)) found.extHeader = scan.extHeader;
    return found;
}

}  // namespace

PassLandmarks FindLandmarks(FileBuffer& buffer) {
#if SW_VECTOR_SEARCH
    if (VectorSearchAvailable()) return FindWith<VectorSearch>(buffer);
#endif
    return FindWith<MemchrSearch>(buffer);
}

PassLandmarks FindLandmarksPortable(FileBuffer& buffer) { return FindWith<MemchrSearch>(buffer); }

PassLandmarks FindLandmarksEveryOffset(FileBuffer& buffer) { return FindWith<EveryOffsetSearch>(buffer); }

}  // namespace sw

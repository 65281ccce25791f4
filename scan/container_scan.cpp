/*
 * Runs the shared scan rules with the vector search where both build and processor have it, else
 * with the memchr search; the choice affects speed, not results.
 */
#include "scan/container_scan.h"

#include <algorithm>

#include "exthdr/codec_ext_header.h"

#include "scan/candidate_search.h"
#include "scan/container_scan_reference.h"
#include "scan/container_scan_rules.h"

namespace sw {

ScanResult ScanContainer(FileBuffer& buffer, const ScanRequest& request, events::Sink& events) {
#if SW_VECTOR_SEARCH
    // Asked at run time, since a build that contains the vector search may still run on a
    // processor without it.
    if (VectorSearchAvailable()) return scan_rules::Scan<VectorSearch>(buffer, request, events);
#endif
    return scan_rules::Scan<MemchrSearch>(buffer, request, events);
}

ScanResult ScanContainerPortable(FileBuffer& buffer, const ScanRequest& request, events::Sink& events) {
    return scan_rules::Scan<MemchrSearch>(buffer, request, events);
}

ScanResult ScanContainerVector(FileBuffer& buffer, const ScanRequest& request, events::Sink& events) {
#if SW_VECTOR_SEARCH
    if (VectorSearchAvailable()) return scan_rules::Scan<VectorSearch>(buffer, request, events);
#endif
    return ScanContainerPortable(buffer, request, events);
}

void LoadForTheReport(FileBuffer& buffer, const ScanResult& result) {
    // Also none for another codec's clip, even if the pass met a record there.
    if (!result.extHeader) return;
    // A record near the end may be cut short, so the request stops at the bytes read.
    buffer.EnsureLoaded(
        std::min<std::size_t>(std::size_t{*result.extHeader} + CURRENT_EXT_HEADER_SIZE, buffer.bytesRead));
}

}  // namespace sw

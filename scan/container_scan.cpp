/*
 * Runs the one set of scan rules with a candidate search chosen at run time, so the choice affects
 * speed and not the result.
 */
#include "scan/container_scan.h"

#include <algorithm>

#include "exthdr/codec_ext_header.h"

#include "scan/candidate_search.h"
#include "scan/container_scan_reference.h"
#include "scan/container_scan_rules.h"

namespace sw {

ScanResult ScanContainer(FileBuffer& buffer, const RunOptions& options, RunState& state) {
#if SW_VECTOR_SEARCH
    // Asked on each call, since a build that has the vector search may run on a processor without
    // AVX2.
    if (VectorSearchAvailable()) return scan_rules::Scan<VectorSearch>(buffer, options, state);
#endif
    return scan_rules::Scan<MemchrSearch>(buffer, options, state);
}

ScanResult ScanContainerPortable(FileBuffer& buffer, const RunOptions& options, RunState& state) {
    return scan_rules::Scan<MemchrSearch>(buffer, options, state);
}

ScanResult ScanContainerVector(FileBuffer& buffer, const RunOptions& options, RunState& state) {
#if SW_VECTOR_SEARCH
    if (VectorSearchAvailable()) return scan_rules::Scan<VectorSearch>(buffer, options, state);
#endif
    return ScanContainerPortable(buffer, options, state);
}

void LoadForTheReport(FileBuffer& buffer, const ScanResult& result) {
    if (!result.extHeader) return;
    // Capped at bytesRead: a record starting 100 bytes before the end asks for at most those 100.
    buffer.EnsureLoaded(
        std::min<std::size_t>(std::size_t{*result.extHeader} + CURRENT_EXT_HEADER_SIZE, buffer.bytesRead));
}

}  // namespace sw

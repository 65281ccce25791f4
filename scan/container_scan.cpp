#include "scan/container_scan.h"

#include "scan/candidate_search.h"
#include "scan/container_scan_reference.h"
#include "scan/container_scan_rules.h"

namespace sw {

ScanResult ScanContainer(FileBuffer& buffer, const RunOptions& options, RunState& state) {
#if SW_VECTOR_SEARCH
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

}  // namespace sw

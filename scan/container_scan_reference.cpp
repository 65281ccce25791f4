/*
 * Runs the shared rules at every offset, going on even after another codec's stream list settles
 * the result.
 */
#include "scan/container_scan_reference.h"

#include "scan/candidate_search.h"
#include "scan/container_scan_rules.h"

namespace sw {

ScanResult ScanContainerReference(FileBuffer& buffer, const ScanRequest& request, events::Sink& events) {
    return scan_rules::Scan<EveryOffsetSearch, false>(buffer, request, events);
}

}  // namespace sw

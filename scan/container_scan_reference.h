#pragma once
// The passes the tests, the fuzz target and the benchmarks hold against
// each other. All run the same rules; only the candidate search differs.
#include "scan/candidate_search.h"
#include "scan/container_scan.h"

namespace sw {

// The plain pass, every test at every offset: what the fast passes must
// agree with, byte for byte and call for call.
ScanResult ScanContainerReference(FileBuffer& buffer, const ScanRequest& request, events::Sink& events);

// ScanContainer held to its portable candidate search even where the vector
// search is available, so that tests cover both on any machine.
ScanResult ScanContainerPortable(FileBuffer& buffer, const ScanRequest& request, events::Sink& events);

// ScanContainer held to the vector search. Only a test of it where
// VectorSearchAvailable(); elsewhere it is the portable pass.
ScanResult ScanContainerVector(FileBuffer& buffer, const ScanRequest& request, events::Sink& events);

}  // namespace sw

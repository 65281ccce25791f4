#pragma once
// Where the pass steered its edits, in the terms of the structure check
// that a head is held to before it is written back.
#include "scan/container_scan.h"
#include "structure/edit_check.h"

namespace sw {

inline structure::EditTargets EditTargetsOf(const ScanState& scan) {
    structure::EditTargets targets;
    targets.mainHeader = scan.mainHeader;
    targets.streamList = scan.streamList;
    targets.headerFormat = scan.headerFormat;
    if (scan.headerUpgraded) targets.following = scan.headerLandmark;
    // The size fix renumbers the record the pass ended with.
    targets.lastFormat = scan.formatChunk;
    return targets;
}

}  // namespace sw

#pragma once
// What a dry run shows of a clip it would write: each field the pass
// changed, with the value it held when read and the value it would get.
#include <span>
#include <string>

#include "core/file_buffer.h"
#include "scan/container_scan.h"

namespace sw {

// One line per changed field, each "  NAME OLD -> NEW\n", found from where
// the pass ended (`landmarks`): the announced frame size, the strf and
// BITMAPINFOHEADER sizes, the fields of the record the header step worked on (text in quotes; "(none)" for a field outside
// the record as it was or became), the size of the chunk behind the record.
// Changed bytes that none of these covers get a line of their own, so that
// nothing a real run would write goes unshown. The old values are read from
// `buffer` with `ranges` laid back over it.
std::string ChangedFieldLines(const FileBuffer& buffer, std::span<const ChangedRange> ranges,
                              const ScanState& landmarks);

}  // namespace sw

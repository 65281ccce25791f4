#pragma once
#include "exthdr/codec_ext_header.h"

namespace sw {

// Prints the "Current Metadata" report of a record; reads only.
void PrintCurrentMetadata(const CodecExtHeader& header);

}  // namespace sw

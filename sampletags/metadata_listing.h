#pragma once
#include "sampletags/sample_tag_stream.h"

namespace sw {

// Prints "MetaData in GOP" and one line per metadata item; reads only.
void ListSampleMetadata(const SampleTagStream& s);

}  // namespace sw

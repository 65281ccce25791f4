#pragma once
#include "events/event.h"
#include "sampletags/sample_tag_stream.h"

namespace sw {

// Tells "MetaData in GOP" and one line per metadata item; reads only.
void ListSampleMetadata(const SampleTagStream& s, events::Sink& events);

}  // namespace sw

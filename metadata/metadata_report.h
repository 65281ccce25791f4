#pragma once
#include "events/event.h"
#include "exthdr/codec_ext_header.h"

namespace sw {

// "Current Metadata", the report a run of one current clip ends with.
void TellCurrentMetadata(const CodecExtHeader& header, events::Sink& events);

}  // namespace sw

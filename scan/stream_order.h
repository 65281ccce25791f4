#pragma once
// The pass takes only the first stream list, so a clip whose stream of this
// codec is listed behind another stream (sound muxed in first) is left
// alone. That is kept; this says when it is the case, for runs that may say
// so.
#include "core/file_buffer.h"

namespace sw {

// Whether the header list ("hdrl") holds a stream list of this codec behind
// `streamList`, the first one the pass met, which is another kind's
// (`codecStream` false). Looks only at the bytes `buffer` already holds,
// so that asking reads no further into another codec's clip.
bool CodecStreamNotFirst(const FileBuffer& buffer, OptOffset streamList, bool codecStream);

}  // namespace sw

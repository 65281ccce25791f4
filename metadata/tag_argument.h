#pragma once
#include "exthdr/codec_ext_header.h"

namespace sw {

// One TAG4CC=string argument, as typed.
using TagArgument = const char*;

// Stores one tag argument's value into a record of the current layout.
// Returns 1 for an absent or empty text and for every recognised tag
// (stored, refused with a message, or ignored for its length), 0 when the
// text is not a tag argument.
int ApplyTagArgument(CodecExtHeader& header, TagArgument text);

}  // namespace sw

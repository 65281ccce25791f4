#pragma once
#include <cstddef>
#include <optional>

#include "events/event.h"
#include "exthdr/codec_ext_header.h"
#include "fields/field_value.h"

namespace sw {

// One TAG4CC=string argument, as typed.
using TagArgument = const char*;

// What one argument did to the record; the returned count does not tell a
// refused value from a stored one.
enum class TagOutcome {
    Stored,
    Refused,  // a recognised tag whose value was not taken (with or without a message)
    Nothing,  // sets nothing: an empty text, or not a tag argument at all
};

// What one argument names and would store, read as ApplyTagArgument reads
// it but without a record.
struct TagReading {
    enum class Is { Empty, NotATag, Tag } is = Is::Empty;
    std::optional<fields::Tag> tag;  // for Is::Tag
    // The value the argument stores (without the tag's side effects);
    // empty: refused.
    std::optional<fields::FieldValue> value;
};
TagReading ReadTagArgument(TagArgument text);

// The most bytes of a text tag's value that an argument stores whole: the
// argument is read up to its 255th byte, and a field keeps its last byte
// for the terminator.
std::size_t ArgumentTextCapacity(fields::Tag tag);

// Stores one tag argument's value into a record of the current layout.
// Returns 1 for an absent or empty text and for every recognised tag
// (stored, refused, or ignored for its length), 0 when the text is not a
// tag argument. An argument that stores nothing tells so to `events` (with
// the row's message for a refused value, where it has one), as it counts
// against a strict run. `outcome`, when given, says which.
int ApplyTagArgument(CodecExtHeader& header, TagArgument text, events::Sink& events,
                     TagOutcome* outcome = nullptr);

}  // namespace sw

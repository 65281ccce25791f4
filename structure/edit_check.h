#pragma once
// A second opinion before a head is written back: the pass steers its edits
// by byte patterns, so a pattern standing inside other data, or a record
// whose strf is the last chunk of its list, can make it write where no
// header is or grow a chunk out of its list. The check holds the edit
// against the chunk tree of the head as read and as edited.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/file_buffer.h"
#include "core/offset.h"

namespace sw::structure {

// Where the pass meant to write, as its landmarks put it. Each is none when
// the pass did not find it or did not act on it.
struct EditTargets {
    OptOffset mainHeader;    // avih's dwWidth, as the scan records it
    OptOffset streamList;    // the first stream list's "strl" type, as the scan records it
    OptOffset headerFormat;  // the strf id of the record the header step handled
    OptOffset following;     // the id of the chunk that step grew the record into; none unless it upgraded
    OptOffset lastFormat;    // the strf id of the record the pass ended with (the size fix renumbers it)
};

enum class EditVerdict : std::uint8_t {
    Sound,      // the head walks cleanly before and after, and the edit stays where it means to
    Unchecked,  // the head did not walk cleanly before the edit: it is edited as it always was
    Broken,     // writing the edit would damage the file's structure
};

// "sound", "unchecked", "broken".
std::string_view VerdictName(EditVerdict verdict);

struct EditCheck {
    EditVerdict verdict;
    std::string_view reason;       // a short sentence without a final stop; static text
    std::optional<std::uint64_t> at;  // the byte or chunk the reason is about
};

// `edited` is the head as the pass left it, the first bytes of a file of
// `fileSize` bytes; `changed` holds every run of bytes in which it differs
// from the head as read, with the bytes read (FileBuffer::ChangedRanges
// gives them), so the head as read needs no copy of its own.
EditCheck CheckEdit(std::span<const std::uint8_t> edited, std::span<const ChangedRange> changed,
                    std::uint64_t fileSize, const EditTargets& targets);

}  // namespace sw::structure

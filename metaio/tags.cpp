/*
 * Turns tags into their four-letter codes and back through one table, and derives a text tag's
 * capacity from the width of its field in the header.
 */
#include "metaio/tags.h"

#include "exthdr/codec_ext_header.h"

namespace sw::metaio {

namespace {

// Index(tag) is the subscript, so the order must follow the enumerators: SHOT has the value 6, and
// CODES[6] has to be "SHOT".
constexpr std::array<std::string_view, TAG_COUNT> CODES = {"TIMC", "DATE", "TIME", "REEL", "LOGC",
                                                            "TAKE", "SHOT", "SCEN", "CAMR", "PROJ",
                                                            "WBAL", "COLM", "LCRC", "PRCS", "BFMT"};

}  // namespace

std::string_view TagCode(Tag tag) { return CODES[Index(tag)]; }

std::optional<Tag> TagFromCode(std::string_view code) {
    for (Tag tag : ALL_TAGS) {
        if (CODES[Index(tag)] == code) return tag;
    }
    return std::nullopt;
}

std::size_t TextCapacity(Tag tag) {
    switch (tag) {
        case Tag::TIMC: return ext_width::timecode - 1;
        case Tag::REEL: return ext_width::reel_name - 1;
        case Tag::LOGC: return ext_width::log_comment - 1;
        default: return 0;
    }
}

bool IsText(Tag tag) { return TextCapacity(tag) != 0; }

}  // namespace sw::metaio

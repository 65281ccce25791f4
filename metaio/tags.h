#pragma once
// The tag codes a clip's fields are known by outside the tool: in JSON, in
// a CSV export and in the columns of a tags file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sw::metaio {

// In the usage text's order, BFMT last: the order of the CSV columns and of
// the JSON keys.
enum class Tag : std::uint8_t { TIMC, DATE, TIME, REEL, LOGC, TAKE, SHOT, SCEN, CAMR, PROJ, WBAL, COLM, LCRC, PRCS, BFMT };

constexpr std::size_t TAG_COUNT = 15;

constexpr std::array<Tag, TAG_COUNT> ALL_TAGS = {Tag::TIMC, Tag::DATE, Tag::TIME, Tag::REEL, Tag::LOGC,
                                                 Tag::TAKE, Tag::SHOT, Tag::SCEN, Tag::CAMR, Tag::PROJ,
                                                 Tag::WBAL, Tag::COLM, Tag::LCRC, Tag::PRCS, Tag::BFMT};

constexpr std::size_t Index(Tag tag) { return static_cast<std::size_t>(tag); }

// The four upper-case letters.
std::string_view TagCode(Tag tag);
// Exact match of the four letters; anything else is no tag.
std::optional<Tag> TagFromCode(std::string_view code);

// Characters a text tag stores at most (the field's last byte is kept for
// the terminator); 0 for the other tags.
std::size_t TextCapacity(Tag tag);
bool IsText(Tag tag);

}  // namespace sw::metaio

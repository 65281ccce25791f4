/*
 * Turns hash formats into their names and names into formats or actions, the first two through one
 * shared table, so both directions agree.
 */
#include "seal/hash_format.h"

#include <array>
#include <utility>

namespace sw::seal {

namespace {

// A format left out of this table is named "?" and is never found by name.
constexpr std::array<std::pair<HashFormat, std::string_view>, 6> kNames = {{
    {HashFormat::Md5, "md5"},
    {HashFormat::Sha1, "sha1"},
    {HashFormat::C4, "c4"},
    {HashFormat::Xxh64, "xxh64"},
    {HashFormat::Xxh3, "xxh3"},
    {HashFormat::Xxh128, "xxh128"},
}};

}  // namespace

std::string_view HashFormatName(HashFormat format) {
    for (const auto& [known, name] : kNames) {
        if (known == format) return name;
    }
    return "?";
}

// The comparison is exact: "md5" gives Md5, "MD5" gives nullopt.
std::optional<HashFormat> HashFormatNamed(std::string_view name) {
    for (const auto& [known, text] : kNames) {
        if (text == name) return known;
    }
    return std::nullopt;
}

HashAction HashActionNamed(std::string_view name) {
    if (name == "original") return HashAction::Original;
    if (name == "verified") return HashAction::Verified;
    if (name == "failed") return HashAction::Failed;
    return HashAction::Unknown;
}

}  // namespace sw::seal

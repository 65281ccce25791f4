#pragma once
// The hash formats an ASC MHL history records, by the element names it
// writes them with.
#include <cstdint>
#include <optional>
#include <string_view>

namespace sw::seal {

enum class HashFormat : std::uint8_t { Md5, Sha1, C4, Xxh64, Xxh3, Xxh128 };

// How a generation came by a file's hash: the first one recorded, one that
// matched it again, or one that did not.
enum class HashAction : std::uint8_t { Original, Verified, Failed, Unknown };

std::string_view HashFormatName(HashFormat format);
std::optional<HashFormat> HashFormatNamed(std::string_view name);
HashAction HashActionNamed(std::string_view name);

}  // namespace sw::seal

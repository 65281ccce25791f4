#pragma once
// Every position handed between the stages is an offset into the file
// buffer.
#include <cstdint>
#include <optional>

namespace sw {

using Offset = std::uint32_t;
// "none" must stay distinct from offset 0.
using OptOffset = std::optional<Offset>;

}  // namespace sw

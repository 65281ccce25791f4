// The fuzz target for what the seal check reads from a drive: arbitrary
// bytes as a manifest and as a chain file, through the XML seam. Neither
// may crash or read out of bounds, and a reading either gives values or
// says why not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "seal/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const sw::seal::ManifestReading manifest = sw::seal::ReadManifest(text);
    if (!manifest.manifest && manifest.problem.empty()) std::abort();
    const sw::seal::ChainReading chain = sw::seal::ReadChain(text);
    if (!chain.links && chain.problem.empty()) std::abort();
    return 0;
}

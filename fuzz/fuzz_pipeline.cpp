// Drives one file's whole pass (scan, header step, tag arguments, frame size
// fix, listing) over arbitrary bytes. The head lies in a buffer of exactly
// its own length, so the sanitizers catch any access outside the bytes read.
//
// Input: one options byte, one tag count byte, that many NUL-terminated tag
// arguments, then the file head.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/run_types.h"
#include "scan/container_scan.h"

namespace {

constexpr std::size_t MAX_TAGS = 4;
constexpr std::size_t MAX_TAG_LENGTH = 300;

void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The pass prints; keep the fuzzer's own output readable and fast.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    sw::RunOptions options;
    options.fileArgument = "fuzz.avi";
    std::uint8_t flags = data[0];
    options.sizeMode = (flags & 1) ? sw::SizeMode::Restore : sw::SizeMode::New;
    options.listMetadata = (flags & 2) != 0;
    std::size_t tags = data[1] % (MAX_TAGS + 1);
    std::size_t pos = 2;
    for (std::size_t i = 0; i < tags && pos < size; ++i) {
        std::size_t end = pos;
        while (end < size && end - pos < MAX_TAG_LENGTH && data[end] != 0) ++end;
        options.tagArguments.emplace_back(reinterpret_cast<const char*>(data + pos), end - pos);
        pos = end < size ? end + 1 : end;
    }
    std::size_t headSize = size - pos;
    if (headSize == 0 || headSize > sw::FILE_BUFFER_SIZE) return 0;

    auto buffer = sw::FileBuffer::Allocate(headSize);
    if (!buffer) return 0;
    std::memcpy(buffer->data(), data + pos, headSize);
    buffer->bytesRead = static_cast<std::uint32_t>(headSize);

    sw::RunState state;
    sw::ScanResult result = sw::ScanContainer(*buffer, options, state);

    if (!result.changed && std::memcmp(buffer->data(), data + pos, headSize) != 0) {
        Fail("a pass that reports no change changed the buffer");
    }
    if (result.extHeader && *result.extHeader >= headSize) Fail("record offset outside the bytes read");
    return 0;
}

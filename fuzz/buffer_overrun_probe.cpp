// Reads one byte past a buffer of the capacity given: the sanitizers must
// stop it, whichever way FileBuffer allocated the memory.
#include <cstdio>
#include <cstdlib>

#include "core/file_buffer.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const auto capacity = static_cast<std::size_t>(std::strtoul(argv[1], nullptr, 10));
    auto buffer = sw::FileBuffer::Allocate(capacity);
    if (!buffer) return 2;
    volatile const std::uint8_t* data = buffer->data();
    std::printf("read past the end: %d\n", data[capacity]);
    std::printf("the overrun went unseen\n");
    return 1;
}

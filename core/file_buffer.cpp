#include "core/file_buffer.h"

#include <new>

namespace sw {

namespace {
constexpr std::size_t PAGE = 4096;
}

std::unique_ptr<FileBuffer> FileBuffer::Allocate(std::size_t capacity) {
    std::uint8_t* data = nullptr;
    bool aligned = capacity > 0 && capacity % PAGE == 0;
    if (aligned) {
        data = static_cast<std::uint8_t*>(::operator new(capacity, std::align_val_t{PAGE}, std::nothrow));
    } else {
        data = new (std::nothrow) std::uint8_t[capacity > 0 ? capacity : 1];
    }
    if (data == nullptr) return nullptr;
    std::unique_ptr<FileBuffer> buffer(new (std::nothrow) FileBuffer(data, capacity, aligned));
    if (!buffer) {
        if (aligned) ::operator delete(data, std::align_val_t{PAGE});
        else delete[] data;
    }
    return buffer;
}

FileBuffer::~FileBuffer() {
    if (aligned_) ::operator delete(data_, std::align_val_t{PAGE});
    else delete[] data_;
}

}  // namespace sw

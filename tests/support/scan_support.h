#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/file_buffer.h"
#include "events/event.h"
#include "scan/container_scan.h"
#include "tools/avi_builder.h"

namespace sw::scantest {

// What a pass is asked to do, with the tag arguments held here, as a
// command line gives them.
struct PassOptions {
    std::string fileArgument;
    SizeMode sizeMode = SizeMode::New;
    bool listMetadata = false;
    std::vector<std::string> tagArguments;

    ScanRequest Request() const { return {sizeMode, listMetadata, {tagArguments, nullptr, fileArgument}}; }
};

// The pass as the tool runs it, its events printed.
inline ScanResult ScanPrinted(FileBuffer& buffer, const PassOptions& options = {}) {
    return ScanContainer(buffer, options.Request(), events::DefaultPrinter());
}

// The first `count` bytes as a file head, in a buffer of exactly that
// capacity so that a sanitizer sees any access past the bytes read.
inline std::unique_ptr<FileBuffer> Head(const avi::Bytes& bytes, std::size_t count) {
    auto buffer = FileBuffer::Allocate(count);
    buffer->Load(std::span<const std::uint8_t>(bytes.data(), count));
    return buffer;
}
inline std::unique_ptr<FileBuffer> Head(const avi::Bytes& bytes) { return Head(bytes, bytes.size()); }

// The first `count` bytes as a file whose head is read as the pass reaches
// it, the way the tool reads a clip, into memory of exactly that capacity
// that holds the buffer's marker where nothing is loaded yet.
class BytesSource final : public HeadSource {
public:
    BytesSource(const avi::Bytes& bytes, std::size_t count) : bytes_(bytes), count_(count) {}
    Got ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t n) override {
        ++reads;
        if (offset >= count_) return {};
        const std::size_t k = std::min<std::size_t>(n, count_ - static_cast<std::size_t>(offset));
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), k, into);
        return {k, false};
    }
    int reads = 0;

private:
    const avi::Bytes& bytes_;
    std::size_t count_;
};

struct LazyHead {
    std::unique_ptr<BytesSource> source;
    std::unique_ptr<FileBuffer> buffer;
};

inline LazyHead Lazy(const avi::Bytes& bytes, std::size_t count, LoadSteps steps) {
    LazyHead head{std::make_unique<BytesSource>(bytes, count), FileBuffer::Allocate(count)};
    head.buffer->MarkUnloaded(true);
    head.buffer->Attach(*head.source, count, steps);
    return head;
}

inline avi::Bytes Contents(const FileBuffer& buffer) {
    return avi::Bytes(buffer.data(), buffer.data() + buffer.bytesRead);
}

inline std::uint32_t Le32(const FileBuffer& buffer, Offset at) { return LoadLe32(buffer.data() + at); }

// The head as read with the ranges the buffer recorded laid over it; each
// range must hold the bytes as read and only bytes that differ.
inline avi::Bytes WithRecordedChanges(const FileBuffer& buffer, avi::Bytes read) {
    for (const ChangedRange& r : buffer.ChangedRanges()) {
        if (r.offset + r.after.size() > read.size()) {
            ADD_FAILURE() << "range at " << r.offset << " past the head";
            continue;
        }
        EXPECT_TRUE(std::equal(r.before.begin(), r.before.end(), read.begin() + r.offset)) << r.offset;
        for (std::size_t i = 0; i < r.after.size(); ++i) EXPECT_NE(r.before[i], r.after[i]) << r.offset + i;
        std::copy(r.after.begin(), r.after.end(), read.begin() + r.offset);
    }
    return read;
}

}  // namespace sw::scantest

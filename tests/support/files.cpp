/*
 * Moves whole files between disk and byte vectors for the tests, and prepares the awkward inputs
 * some of them need. The functions share no state, and each depends only on its arguments and the
 * file system.
 */
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstring>
#include <iterator>

#include "core/byte_order.h"

namespace sw::testing_support {

// A file that cannot be opened reads as empty, without failing the test.
avi::Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const avi::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "could not write " << path;
}

std::string Difference(const avi::Bytes& actual, const avi::Bytes& expected) {
    if (actual.size() != expected.size()) {
        return "length " + std::to_string(actual.size()) + ", expected " + std::to_string(expected.size());
    }
    // The equal lengths checked above keep this three-iterator form within `expected`.
    const auto at = std::mismatch(actual.begin(), actual.end(), expected.begin());
    if (at.first == actual.end()) return "";
    return "first difference at offset " + std::to_string(at.first - actual.begin()) + ": " +
           std::to_string(*at.first) + ", expected " + std::to_string(*at.second);
}

fs::file_time_type Backdate(const fs::path& path) {
    const auto then = fs::last_write_time(path) - std::chrono::hours(24);
    fs::last_write_time(path, then);
    // Read back, not returned as computed, because the file system may store the time more
    // coarsely.
    return fs::last_write_time(path);
}

avi::Bytes HeaderEvery16Bytes(std::size_t size, std::uint32_t announced) {
    static constexpr std::uint8_t MAGIC[8] = {'S', 'W', 'U', 'N', 'D', 'O', '\r', '\n'};
    avi::Bytes log(size, 0);
    // Only headers that fit whole are written: a size of 40 gets them at 0 and 16, and the last 8
    // bytes stay zero.
    for (std::size_t at = 0; at + 16 <= size; at += 16) {
        std::memcpy(log.data() + at, MAGIC, sizeof MAGIC);
        StoreLe32(log.data() + at + 8, announced);
        StoreLe32(log.data() + at + 12, 2);
    }
    return log;
}

}  // namespace sw::testing_support

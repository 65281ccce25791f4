#pragma once
// Whole files in and out of the tests, and where two contents first differ.
#include <filesystem>
#include <string>

#include "tools/avi_builder.h"

namespace sw::testing_support {

namespace fs = std::filesystem;

avi::Bytes ReadFile(const fs::path& path);
// Fails the test when the file cannot be written whole.
void WriteFile(const fs::path& path, const avi::Bytes& bytes);
// Empty when the two are equal, else where they first differ: a short
// message where a comparison of whole files would print megabytes.
std::string Difference(const avi::Bytes& actual, const avi::Bytes& expected);
// Sets the file's modification time a day back and returns it, so that a
// write shows whatever the file system's time resolution.
fs::file_time_type Backdate(const fs::path& path);
// An undo log made to cost its reader the most: a record header (magic,
// `announced` length, format 2) every 16 bytes, and no whole record.
avi::Bytes HeaderEvery16Bytes(std::size_t size, std::uint32_t announced);

}  // namespace sw::testing_support

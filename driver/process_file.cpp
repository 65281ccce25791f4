#include "driver/process_file.h"

#include <algorithm>
#include <cstdio>

#include "core/output.h"
#include "platform/platform.h"
#include "scan/container_scan.h"

namespace sw {

namespace {

// A failure while putting the head back must never look like success: the
// user would take the file for edited.
void WriteBack(std::FILE* file, const std::string& fullName, const FileBuffer& buffer, const FileIo& io) {
    if (io.seek(file, 0, SEEK_SET) != 0) {
        Print("Could not write %s (seek failed.)\n", fullName.c_str());
        return;
    }
    bool written = io.write(buffer.data(), 1, buffer.bytesRead, file) == buffer.bytesRead;
    if (io.flush(file) != 0) written = false;
    if (!written) Print("Could not write %s (write failed.)\n", fullName.c_str());
}

void CloseFile(std::FILE* file, const std::string& fullName, const FileIo& io) {
    if (io.close(file) != 0) Print("Could not close %s (close failed.)\n", fullName.c_str());
}

}  // namespace

void ProcessFile(const std::string& name, const RunOptions& options, RunState& state, FileBuffer& buffer,
                 const FileIo& io) {
    const std::string fullName = platform::FullNameInCurrentDirectory(name);

    // Only files are edited: a pipe that matches the pattern would stall the
    // whole batch in the read.
    if (platform::IsSpecialFile(fullName)) {
        Print("Could not open %s (not a regular file.)\n", fullName.c_str());
        return;
    }

    std::FILE* file = io.open(fullName.c_str(), "rb+");
    if (file == nullptr) {
        if (std::FILE* probe = io.open(fullName.c_str(), "r")) {
            io.close(probe);
            Print("Could not open %s for writing (check file permissions.)\n", fullName.c_str());
        } else {
            Print("Could not open %s for reading (file missing.)\n", fullName.c_str());
        }
        return;
    }
    ++state.filesOpened;
    Print("\nopened: %s\n", fullName.c_str());
    // The head is read and written in one piece straight from and into the
    // buffer: a stream buffer would only be allocated and never used.
    std::setvbuf(file, nullptr, _IONBF, 0);

    // Never more than the first 1 MiB, even into a larger buffer: the bytes
    // past it must stay untouched.
    const std::size_t wanted = std::min<std::size_t>(buffer.capacity(), FILE_BUFFER_SIZE);
    const std::size_t got = io.read(buffer.data(), 1, wanted, file);
    buffer.bytesRead = static_cast<std::uint32_t>(std::min(got, wanted));
    if (buffer.bytesRead == 0) {
        CloseFile(file, fullName, io);
        return;
    }

    ScanResult result = ScanContainer(buffer, options, state);
    if (result.changed) WriteBack(file, fullName, buffer, io);
    CloseFile(file, fullName, io);
    state.reportHeader = result.extHeader;
}

}  // namespace sw

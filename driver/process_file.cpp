#include "driver/process_file.h"

#include <algorithm>
#include <memory>

#include "core/output.h"
#include "platform/platform.h"
#include "scan/container_scan.h"

namespace sw {

namespace {

// A failure while putting the head back must never look like success: the
// user would take the file for edited.
void WriteBack(platform::File& file, const std::string& fullName, const FileBuffer& buffer) {
    const platform::IoResult written = file.WriteAt(0, buffer.data(), buffer.bytesRead);
    if (written.error != platform::FileError::None || written.bytes != buffer.bytesRead) {
        Print("Could not write %s (write failed.)\n", fullName.c_str());
    }
}

void CloseFile(platform::File& file, const std::string& fullName) {
    if (file.Close() != platform::FileError::None) {
        Print("Could not close %s (close failed.)\n", fullName.c_str());
    }
}

}  // namespace

void ProcessFile(const std::string& name, const RunOptions& options, RunState& state, FileBuffer& buffer,
                 platform::FileSystem& files) {
    const std::string fullName = platform::FullNameInCurrentDirectory(name);

    // Only files are edited: a pipe that matches the pattern would stall the
    // whole batch in the read.
    if (platform::IsSpecialFile(fullName)) {
        Print("Could not open %s (not a regular file.)\n", fullName.c_str());
        return;
    }

    const std::unique_ptr<platform::File> file = files.Open(fullName, platform::OpenMode::Update).file;
    if (!file) {
        if (const std::unique_ptr<platform::File> probe = files.Open(fullName, platform::OpenMode::ReadOnly).file) {
            probe->Close();
            Print("Could not open %s for writing (check file permissions.)\n", fullName.c_str());
        } else {
            Print("Could not open %s for reading (file missing.)\n", fullName.c_str());
        }
        return;
    }
    ++state.filesOpened;
    Print("\nopened: %s\n", fullName.c_str());

    // Never more than the first 1 MiB, even into a larger buffer: the bytes
    // past it must stay untouched.
    const std::size_t wanted = std::min<std::size_t>(buffer.capacity(), FILE_BUFFER_SIZE);
    // A read error keeps what came before it, as the bytes of a short file.
    const std::size_t got = file->ReadAt(0, buffer.LoadArea().data(), wanted).bytes;
    buffer.bytesRead = static_cast<std::uint32_t>(std::min(got, wanted));
    if (buffer.bytesRead == 0) {
        CloseFile(*file, fullName);
        return;
    }

    ScanResult result = ScanContainer(buffer, options, state);
    if (result.changed) WriteBack(*file, fullName, buffer);
    CloseFile(*file, fullName);
    state.reportHeader = result.extHeader;
}

}  // namespace sw

#include "driver/entry.h"

#include "core/output.h"
#include "driver/options.h"
#include "driver/walker.h"
#include "exthdr/codec_ext_header.h"
#include "metadata/metadata_report.h"
#include "platform/file.h"

namespace sw {

int RunSlatewright(int argc, const char* const* argv) {
    // Without the buffer no file can be read; stopping before anything is
    // touched is the only safe course.
    std::unique_ptr<FileBuffer> buffer = FileBuffer::Allocate();
    if (!buffer) {
        Print("Not enough memory for the file buffer\n");
        return 0;
    }
    if (argc < 2) {
        PrintUsage();
        return 0;
    }
    const RunOptions options = ParseCommandLine(argc, argv);
    RunState state;
    platform::OsFileSystem files;
    WalkFiles(options, state, *buffer, files);
    if (state.reportDue && state.filesOpened == 1 && state.reportHeader) {
        PrintCurrentMetadata(CodecExtHeader(*buffer, *state.reportHeader));
    }
    return 0;
}

}  // namespace sw

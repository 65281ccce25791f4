// Hashes one file as the seal check does, for bench/seal_hash_bench.sh to
// time against xxhsum:
//   seal_hash [--as-clip] [--read-size=BYTES] xxh64|xxh3 FILE
// prints the hash and the file's name as `xxhsum -H1` (-H3) prints them.
// --as-clip first turns the system's read-ahead off, as a run does on the
// clip it holds open.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "seal/whole_file_hash.h"

int main(int argc, char** argv) {
    bool asClip = false;
    std::size_t readSize = sw::seal::kHashReadSize;
    int at = 1;
    for (; at < argc && std::string_view(argv[at]).rfind("--", 0) == 0; ++at) {
        const std::string_view option = argv[at];
        if (option == "--as-clip") {
            asClip = true;
        } else if (option.rfind("--read-size=", 0) == 0) {
            readSize = std::strtoull(argv[at] + 12, nullptr, 10);
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[at]);
            return 2;
        }
    }
    if (argc - at != 2 || (std::string_view(argv[at]) != "xxh64" && std::string_view(argv[at]) != "xxh3")) {
        std::fprintf(stderr, "usage: seal_hash [--as-clip] [--read-size=BYTES] xxh64|xxh3 FILE\n");
        return 2;
    }
    const sw::seal::HashFormat format =
        std::string_view(argv[at]) == "xxh64" ? sw::seal::HashFormat::Xxh64 : sw::seal::HashFormat::Xxh3;
    sw::platform::OsFileSystem files;
    sw::platform::OpenedFile opened = files.Open(argv[at + 1], sw::platform::OpenMode::ReadOnly);
    if (!opened.file) {
        std::fprintf(stderr, "cannot open %s\n", argv[at + 1]);
        return 1;
    }
    if (asClip) opened.file->ReadOnlyWhatIsAsked();
    const sw::seal::HashFormat formats[] = {format};
    const sw::seal::FileHashes hashes = sw::seal::HashWholeFile(*opened.file, formats, {}, readSize);
    if (hashes.outcome != sw::seal::HashRun::Done) {
        std::fprintf(stderr, "could not hash %s\n", argv[at + 1]);
        return 1;
    }
    std::printf("%s  %s\n", hashes.values[0].second.c_str(), argv[at + 1]);
    return 0;
}

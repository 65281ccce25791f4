// The seal check on Windows: the scenarios' histories read through XmlLite
// and the Windows file calls, the XML seam's shared cases, letter case and
// either separator in a clip's name, and the whole-file hash. No test
// framework exists for the cross build, so this is a plain program:
//   cmake --build build-win --target windows_seal_check
//   tools/run_under_wine.sh build-win/windows_seal_check.exe
// It exits with 0 when every check passes.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "platform/file.h"
#include "seal/built_in.h"
#include "seal/seal_check.h"
#include "seal/seal_finder.h"
#include "seal/whole_file_hash.h"
#include "tests/support/seal_scenarios.h"

namespace fs = std::filesystem;
using namespace sw;
using namespace sw::testing_support;

namespace {

int failures = 0;

void Check(bool ok, const std::string& what, const std::string& detail = {}) {
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    if (!ok) ++failures;
}

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A full name as the run makes it on Windows: the drive, "\" between parts.
std::string FullName(const fs::path& path) { return path.lexically_normal().string(); }

}  // namespace

int main() {
    Check(seal::SealsBuiltIn(), "the seal check is built in");
    const fs::path root = fs::temp_directory_path() / ("slatewright_seal_check_" + std::to_string(std::random_device{}()));
    std::error_code error;
    fs::remove_all(root, error);

    platform::OsFileSystem files;
    std::size_t n = 0;
    for (const SealScenario& scenario : SealScenarios()) {
        const fs::path tree = root / ("case" + std::to_string(n++));
        for (const mhl::TextFile& file : scenario.files) Write(tree / fs::path(file.path), file.text);
        seal::SealFinder finder(files);
        const std::string found = SealsText(finder.Find(FullName(tree / fs::path(scenario.clip))), FullName(tree));
        Check(found == scenario.expected, scenario.name, found == scenario.expected ? "" : found);
    }

    // A clip named with other letter case and "/" is the one its history lists.
    {
        const fs::path tree = root / "case0";
        std::string name = FullName(tree) + "/a001/clips/A.AVI";
        seal::SealFinder finder(files);
        const std::string found = SealsText(finder.Find(name), FullName(tree));
        Check(found == "~/a001 #1 xxh64@1", "letter case and separators as Windows takes them", found);
    }

    for (const XmlCase& c : XmlCases()) {
        bool wellFormed = false;
        const std::string events = XmlEventsText(c.document, wellFormed);
        Check(wellFormed == c.wellFormed && (!c.wellFormed || events == c.events), "XML: " + c.name, events);
    }

    // The whole-file hash, and a copy damaged since it was sealed.
    {
        const fs::path clip = root / "hash" / "clip.avi";
        std::string bytes = PatternBytes(kPatternSize);
        Write(clip, bytes);
        platform::OpenedFile opened = files.Open(FullName(clip), platform::OpenMode::ReadOnly);
        Check(static_cast<bool>(opened.file), "the clip opens");
        if (opened.file) {
            const seal::HashFormat both[] = {seal::HashFormat::Xxh64, seal::HashFormat::Xxh3};
            const seal::FileHashes hashes = seal::HashWholeFile(*opened.file, both, {}, 65537);
            Check(hashes.outcome == seal::HashRun::Done && hashes.values.size() == 2 &&
                      hashes.values[0].second == kPatternXxh64 && hashes.values[1].second == kPatternXxh3,
                  "xxh64 and xxh3 as xxhsum gives them", hashes.values.empty() ? "" : hashes.values[0].second);
            seal::ClipSeals seals;
            seal::Seal sealed;
            sealed.folder = FullName(root);
            sealed.hashes = {{seal::HashFormat::Xxh64, seal::HashAction::Original, kPatternXxh64, 1, kPatternSize, "clip.avi"}};
            seals.seals = {sealed};
            Check(seal::CheckSeals(*opened.file, seals).outcome == seal::SealCheck::Matches, "the sealed clip matches");
            opened.file->Close();
        }
        bytes[kPatternSize / 2] ^= 0x20;
        Write(clip, bytes);
        opened = files.Open(FullName(clip), platform::OpenMode::ReadOnly);
        if (opened.file) {
            seal::ClipSeals seals;
            seal::Seal sealed;
            sealed.hashes = {{seal::HashFormat::Xxh64, seal::HashAction::Original, kPatternXxh64, 1, kPatternSize, "clip.avi"}};
            seals.seals = {sealed};
            Check(seal::CheckSeals(*opened.file, seals).outcome == seal::SealCheck::Differs, "a damaged copy differs");
            opened.file->Close();
        }
    }

    fs::remove_all(root, error);
    std::printf("%s\n", failures == 0 ? "all seal checks passed" : "some seal checks failed");
    return failures == 0 ? 0 : 1;
}

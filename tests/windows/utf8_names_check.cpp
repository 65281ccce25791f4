// Non-ASCII names through the Windows platform layer: the command line, the
// directory search, the current directory and fopen must all agree on UTF-8.
// No test framework exists for the cross build, so this is a plain program:
//   cmake --build build-win --target windows_utf8_names_check
//   tools/run_under_wine.sh build-win/windows_utf8_names_check.exe Drehtag_ü Szene_ä.avi
// It exits with 0 when every check passes. The scratch tree is made through
// wide paths, so it exists whatever code page the program runs with.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace fs = std::filesystem;
using namespace sw::platform;

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

// Every name the search returns for `pattern` in the current directory.
std::string List(const char* pattern) {
    std::string names;
    DirectoryEntry entry;
    SearchHandle search = StartSearch(pattern, entry);
    if (!search) return names;
    do names += entry.name + "|";
    while (NextEntry(*search, entry));
    return names;
}

bool IsDirectoryEntry(const std::string& name) {
    DirectoryEntry entry;
    SearchHandle search = StartSearch("*", entry);
    if (!search) return false;
    do {
        if (entry.name == name) return entry.isDirectory;
    } while (NextEntry(*search, entry));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string directory = "Drehtag_\xC3\xBC";
    const std::string file = "Szene_\xC3\xA4.avi";
    if (argc != 3) {
        std::printf("usage: windows_utf8_names_check %s %s\n", directory.c_str(), file.c_str());
        return 2;
    }
    Check(argv[1] == directory && argv[2] == file, "the arguments arrive as UTF-8");

    // A name of its own, so that two runs at once do not share the tree.
    const fs::path root = fs::temp_directory_path() /
                          ("slatewright_utf8_names_check_" + std::to_string(std::random_device{}()));
    std::error_code error;
    fs::remove_all(root, error);
    fs::create_directories(root / u8"Drehtag_\u00FC", error);
    std::ofstream(root / u8"Drehtag_\u00FC" / u8"Szene_\u00E4.avi", std::ios::binary) << "RIFF";
    // Its short alias ends in .AVI: the search must not hand it out for *.avi.
    std::ofstream(root / u8"Drehtag_\u00FC" / u8"Szene_\u00E4.avi_orig", std::ios::binary) << "RIFF";
    const std::u8string rootText = root.u8string();

    std::string start;
    Check(ChangeDirectory(std::string(rootText.begin(), rootText.end())) && CurrentDirectory(start),
          "the scratch directory can be entered");
    Check(IsDirectoryEntry(directory), "the search lists the directory by its UTF-8 name");
    Check(ChangeDirectory(argv[1]), "the directory can be entered by its UTF-8 name");
    std::string inside;
    Check(CurrentDirectory(inside) && inside == start + "\\" + directory,
          "the current directory reads back in UTF-8, joined with a backslash");

    Check(List("*.avi") == file + "|", "*.avi finds the clip alone, not the name behind a short alias");
    Check(List("SZENE_*.AVI") == file + "|", "the search ignores letter case");
    Check(List("*.mov").empty(), "a pattern that matches nothing gives an empty search");
    Check(List("").empty(), "an empty pattern matches nothing");

    char head[5] = {};
    std::FILE* byName = std::fopen(argv[2], "rb+");
    Check(byName != nullptr && std::fread(head, 1, 4, byName) == 4 && std::strcmp(head, "RIFF") == 0,
          "fopen opens the clip by its UTF-8 name");
    if (byName != nullptr) std::fclose(byName);
    std::FILE* byFullName = std::fopen(JoinDirectoryEntry(inside, file).c_str(), "rb+");
    Check(byFullName != nullptr, "fopen opens the clip by its full name");
    if (byFullName != nullptr) std::fclose(byFullName);

    Check(!ChangeDirectory(directory + std::string(1, '\0') + "x"), "a path with a NUL in it is refused");
    std::string back;
    Check(ChangeDirectory("..") && CurrentDirectory(back) && back == start, "\"..\" leads back up");

    std::printf("printed: %s\\%s\n", directory.c_str(), file.c_str());
    ChangeDirectory(fs::temp_directory_path().string());
    fs::remove_all(root, error);
    std::printf("%s\n", failures == 0 ? "all checks passed" : "CHECKS FAILED");
    return failures == 0 ? 0 : 1;
}

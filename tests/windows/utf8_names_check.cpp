// Non-ASCII names through the Windows platform layer: the command line, the
// directory search, the current directory and the file opens must all agree
// on UTF-8; and the open file's calls do what they promise on Windows.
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

#include "platform/file.h"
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
std::string List(FileSystem& files, const char* pattern) {
    std::string names;
    DirectoryEntry entry;
    SearchHandle search = files.StartSearch(pattern, entry);
    if (!search) return names;
    do names += entry.name + "|";
    while (search->Next(entry));
    return names;
}

bool IsDirectoryEntry(FileSystem& files, const std::string& name) {
    DirectoryEntry entry;
    SearchHandle search = files.StartSearch("*", entry);
    if (!search) return false;
    do {
        if (entry.name == name) return entry.isDirectory;
    } while (search->Next(entry));
    return false;
}

// `first` and `second` are two opens for update of the same four-byte clip
// "RIFF", named `file` in the directory `inside`, itself `directory` in its
// parent.
void CheckOpenFiles(FileSystem& files, OpenedFile& first, OpenedFile& second, const std::string& inside,
                    const std::string& file, const std::string& directory) {
    if (!first.file || !second.file) return;
    FileStatus one;
    FileStatus two;
    Check(first.file->Status(one) == FileError::None && second.file->Status(two) == FileError::None &&
              one.identity == two.identity && one.size == 4 && one.kind == FileKind::Regular && one.mode == 0666,
          "two opens of the clip report one identity, its size, kind and mode");

    char text[8] = {};
    const IoResult put = first.file->WriteAt(2, "FF", 2);
    const IoResult got = second.file->ReadAt(1, text, sizeof text);
    Check(put.bytes == 2 && put.error == FileError::None && got.bytes == 3 && got.error == FileError::None &&
              std::strcmp(text, "IFF") == 0,
          "a write at an offset is read back from another open, short at the end");
    Check(first.file->FlushToDisk() == FileError::None, "the written clip is flushed to the disk");

    Check(first.file->TryLock(LockKind::Shared) == FileError::None &&
              second.file->TryLock(LockKind::Shared) == FileError::None,
          "two shared locks go together");
    OpenedFile third = files.Open(file, OpenMode::Update);
    Check(third.file && third.file->TryLock(LockKind::Exclusive) == FileError::Locked,
          "an exclusive lock is refused while a shared one is held");
    char byte = 0;
    Check(third.file && third.file->ReadAt(0, &byte, 1).bytes == 1 && third.file->WriteAt(0, "R", 1).bytes == 1,
          "the lock keeps no reader or writer out of the data");
    first.file->Close();
    second.file->Close();
    Check(third.file && third.file->TryLock(LockKind::Exclusive) == FileError::None,
          "closing the holders frees their locks");
    OpenedFile fourth = files.Open(file, OpenMode::ReadOnly);
    Check(fourth.file && fourth.file->TryLock(LockKind::Shared) == FileError::Locked,
          "a shared lock is refused while an exclusive one is held");

    Check(files.Open(directory, OpenMode::ReadOnly).error == FileError::NotFound,
          "a name that is not in the current directory is not found");
    Check(files.Open(JoinDirectoryEntry(inside, ".."), OpenMode::Update).error == FileError::IsDirectory,
          "a directory does not open as a file");

    OpenedDirectory here = files.OpenDirectory(inside);
    OpenedFile relative = files.Open(here.directory, file, OpenMode::ReadOnly);
    Check(here.error == FileError::None && relative.file != nullptr, "the clip opens inside a directory handle");
    OpenedDirectory parent = files.OpenDirectory("..");
    OpenedDirectory child = files.OpenDirectory(parent.directory, directory);
    Check(child.error == FileError::None && files.ChangeDirectory(child.directory),
          "a directory opens by its UTF-8 name inside its parent, and can be entered");
    Check(files.OpenDirectory(here.directory, file).error == FileError::NotDirectory,
          "a file does not open as a directory");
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

    OsFileSystem files;
    std::string start;
    Check(files.EnterTypedDirectory(std::string(rootText.begin(), rootText.end())) && files.CurrentDirectory(start),
          "the scratch directory can be entered");
    Check(IsDirectoryEntry(files, directory), "the search lists the directory by its UTF-8 name");
    Check(files.EnterTypedDirectory(argv[1]), "the directory can be entered by its UTF-8 name");
    std::string inside;
    Check(files.CurrentDirectory(inside) && inside == start + "\\" + directory,
          "the current directory reads back in UTF-8, joined with a backslash");
    Check(files.FullNameInCurrentDirectory(file) == inside + "\\" + file,
          "a full name is joined with a backslash");

    Check(List(files, "*.avi") == file + "|", "*.avi finds the clip alone, not the name behind a short alias");
    Check(List(files, "SZENE_*.AVI") == file + "|", "the search ignores letter case");
    Check(List(files, "*.mov").empty(), "a pattern that matches nothing gives an empty search");
    Check(List(files, "").empty(), "an empty pattern matches nothing");

    char head[5] = {};
    OpenedFile byName = files.Open(argv[2], OpenMode::Update);
    Check(byName.file && byName.file->ReadAt(0, head, 4).bytes == 4 && std::strcmp(head, "RIFF") == 0,
          "the clip opens by its UTF-8 name");
    OpenedFile byFullName = files.Open(JoinDirectoryEntry(inside, file), OpenMode::Update);
    Check(byFullName.file != nullptr, "the clip opens by its full name");
    CheckOpenFiles(files, byName, byFullName, inside, file, directory);
    byName.file.reset();
    byFullName.file.reset();

    Check(!files.EnterTypedDirectory(directory + std::string(1, '\0') + "x"), "a path with a NUL in it is refused");
    std::string back;
    Check(files.EnterTypedDirectory("..") && files.CurrentDirectory(back) && back == start, "\"..\" leads back up");

    std::printf("printed: %s\\%s\n", directory.c_str(), file.c_str());
    files.EnterTypedDirectory(fs::temp_directory_path().string());
    fs::remove_all(root, error);
    std::printf("%s\n", failures == 0 ? "all checks passed" : "CHECKS FAILED");
    return failures == 0 ? 0 : 1;
}

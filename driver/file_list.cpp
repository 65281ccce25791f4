#include "driver/file_list.h"

#include <memory>
#include <optional>
#include <unordered_set>

#include "platform/interrupt.h"
#include "platform/platform.h"

namespace sw {

namespace {

// Far more names than one run is given (some two million of 120 bytes);
// a larger batch is split into lists of its own.
constexpr std::size_t MAX_FILE_LIST = std::size_t{256} << 20;

std::string_view WithoutTrailingSeparators(std::string_view name) {
    const auto separator = [](char c) { return c == '/' || c == platform::PathSeparator(); };
    while (name.size() > 1 && separator(name.back())) name.remove_suffix(1);
    return name;
}

}  // namespace

FileList ReadFileList(std::string_view bytes, bool nulSeparated) {
    FileList list;
    if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
        list.problem = "it is UTF-16: save it as UTF-8.";
        return list;
    }
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    // Read the other way, such a list would name one file that is not there
    // or a run of names glued together.
    if (!nulSeparated && bytes.find('\0') != std::string_view::npos) {
        list.problem = "it holds NUL bytes: --null reads names that NUL bytes end.";
        return list;
    }
    if (nulSeparated && bytes.find('\0') == std::string_view::npos && bytes.find('\n') != std::string_view::npos) {
        list.problem = "it holds line ends but no NUL byte: without --null it is read one name a line.";
        return list;
    }
    const char end = nulSeparated ? '\0' : '\n';
    for (std::size_t from = 0; from < bytes.size();) {
        std::size_t stop = bytes.find(end, from);
        if (stop == std::string_view::npos) stop = bytes.size();
        std::string_view name = bytes.substr(from, stop - from);
        if (!nulSeparated && !name.empty() && name.back() == '\r') name.remove_suffix(1);
        if (!name.empty()) list.names.emplace_back(name);
        from = stop + 1;
    }
    return list;
}

FileList LoadFileList(const std::string& path, bool nulSeparated) {
    const platform::StreamText text =
        path == "-" ? platform::ReadStandardInput(MAX_FILE_LIST) : platform::ReadNamedStream(path, MAX_FILE_LIST);
    FileList list;
    if (text.overLimit) {
        list.problem = "larger than 256 MiB.";
        return list;
    }
    switch (text.error) {
        case platform::FileError::None: return ReadFileList(text.bytes, nulSeparated);
        case platform::FileError::NotFound: list.problem = "file missing."; break;
        case platform::FileError::AccessDenied: list.problem = "check file permissions."; break;
        case platform::FileError::IsDirectory:
        case platform::FileError::NotRegular: list.problem = "not a readable file."; break;
        default: list.problem = "read failed."; break;
    }
    return list;
}

std::size_t VisitListedFiles(const FileList& list, platform::FileSystem& files, events::Sink& events,
                             const ListedVisit& visit) {
    const auto home = std::make_shared<const platform::Directory>(files.OpenDirectory(".").directory);
    // The directory part last entered, and what came of it: names from one
    // folder, as a search writes them, cost one entry into it.
    std::optional<std::string> enteredPart;
    platform::SharedDirectory entered;
    platform::FileError unreachable = platform::FileError::None;
    std::unordered_set<std::string> seen;
    std::size_t visited = 0;
    const auto goHome = [&] {
        if (home->IsOpen()) files.ChangeDirectory(*home);
    };

    for (const std::string& listed : list.names) {
        if (platform::InterruptCaught() != 0) break;
        const platform::NativePathParts parts = platform::SplitNativePath(WithoutTrailingSeparators(listed));
        // "/" alone, or a drive's root: the directory itself.
        const std::string name = parts.name.empty() ? std::string(".") : parts.name;
        if (!enteredPart || *enteredPart != parts.directory) {
            goHome();
            entered.reset();
            unreachable = platform::FileError::None;
            if (!parts.directory.empty()) {
                platform::OpenedDirectory opened = files.OpenDirectory(parts.directory);
                unreachable = opened.error;
                if (unreachable == platform::FileError::None && !files.ChangeDirectory(opened.directory)) {
                    unreachable = platform::FileError::AccessDenied;
                }
                if (unreachable == platform::FileError::None) {
                    entered = std::make_shared<const platform::Directory>(std::move(opened.directory));
                }
            }
            enteredPart = parts.directory;
        }
        const bool reached = unreachable == platform::FileError::None;
        const platform::SharedDirectory& directory = reached && entered && entered->IsOpen() ? entered : home;
        // Where the directory part cannot be entered, the whole name from
        // the run's own directory, unless it stands on its own.
        const std::string& nameHere = reached ? name : listed;
        const std::string fullName = !reached && platform::IsAbsoluteNativePath(listed)
                                         ? listed
                                         : files.FullNameInCurrentDirectory(nameHere);
        if (!seen.insert(fullName).second) {
            events.Tell(events::Make(events::Message::NamedAgainInFileList, fullName));
            continue;
        }
        ++visited;
        if (!visit({directory, nameHere, fullName, listed, unreachable})) break;
    }
    goHome();
    return visited;
}

}  // namespace sw

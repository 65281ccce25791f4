#include "platform/platform.h"

namespace sw::platform {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Bytes of the UTF-8 character at name[n], so that "?" stands for one
// character as the user sees it; a stray byte counts as one.
std::size_t CharLength(std::string_view name, std::size_t n) {
    auto lead = static_cast<unsigned char>(name[n]);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t taken = 1;
    while (taken < length && n + taken < name.size() &&
           (static_cast<unsigned char>(name[n + taken]) & 0xC0) == 0x80) {
        ++taken;
    }
    return taken;
}

}  // namespace

// The drive prefix is recognised the same way on every platform, so that a
// command line means the same thing wherever it is typed.
PathParts SplitPath(std::string_view path) {
    PathParts parts;
    if (path.size() >= 2 && path[1] == ':') {
        parts.drive = std::string(path.substr(0, 2));
        path.remove_prefix(2);
    }
    std::size_t cut = path.find_last_of("/\\");
    if (cut != std::string_view::npos) {
        parts.directory = std::string(path.substr(0, cut + 1));
        path.remove_prefix(cut + 1);
    }
    std::size_t dot = path.rfind('.');
    if (dot != std::string_view::npos) {
        parts.extension = std::string(path.substr(dot));
        path = path.substr(0, dot);
    }
    parts.name = std::string(path);
    return parts;
}

std::string JoinPath(const PathParts& parts) {
    return parts.drive + parts.directory + parts.name + parts.extension;
}

std::string JoinDirectoryEntry(std::string_view directory, std::string_view name) {
    std::string joined(directory);
    if (!joined.empty() && !IsSeparator(joined.back())) joined += PathSeparator();
    joined += name;
    return joined;
}

std::string FullNameInCurrentDirectory(std::string_view name) {
    std::string directory;
    if (!CurrentDirectory(directory)) return std::string(name);
    return JoinDirectoryEntry(directory, name);
}

// Greedy matching that only ever backtracks to the most recent "*": linear
// in practice and never exponential, whatever the pattern.
bool MatchPattern(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starAt = std::string_view::npos;
    std::size_t resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += CharLength(name, n);
        } else if (p < pattern.size() && FoldCase(pattern[p]) == FoldCase(name[n])) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            resumeAt += CharLength(name, resumeAt);
            n = resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace sw::platform

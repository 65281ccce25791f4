#include "platform/platform.h"

#include <algorithm>

#include "core/utf8.h"
#include "platform/case_table.h"

namespace sw::platform {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// One-to-one upper-casing from the committed table, which folds exactly
// what the Windows search folds; ASCII needs no look-up.
char32_t UpperCase(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
    const auto& table = case_table::kUpper;
    const auto found = std::lower_bound(table.begin(), table.end(), c,
                                        [](const case_table::CasePair& pair, char32_t v) { return pair.lower < v; });
    return found != table.end() && found->lower == c ? found->upper : c;
}

// "?" stands for one character as the user sees it; a byte that is no part
// of a well-formed character is one of its own.
std::size_t CharLength(std::string_view name, std::size_t n) { return utf8::DecodeAt(name, n).length; }

// Whether the pattern's character at p stands for the name's at n, and the
// bytes each of them takes. Names are compared as stored, without
// normalisation, and a malformed byte only ever matches the same byte.
bool SameCharacter(std::string_view pattern, std::size_t p, std::string_view name, std::size_t n,
                   std::size_t& patternTaken, std::size_t& nameTaken) {
    const utf8::Unit a = utf8::DecodeAt(pattern, p);
    const utf8::Unit b = utf8::DecodeAt(name, n);
    patternTaken = a.length;
    nameTaken = b.length;
    if (a.valid && b.valid) return UpperCase(a.code) == UpperCase(b.code);
    return !a.valid && !b.valid && pattern.substr(p, a.length) == name.substr(n, b.length);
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

bool IsPlainAbsolutePath(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return false;
    const bool windows = PathSeparator() == '\\';
    const auto separates = [windows](char c) { return c == '/' || (windows && c == '\\'); };
    std::string_view rest;
    if (!windows) {
        if (path.empty() || path[0] != '/') return false;
        rest = path.substr(1);
    } else if (path.size() >= 3 && path[1] == ':' && separates(path[2]) &&
               ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        rest = path.substr(3);
    } else if (path.size() >= 2 && separates(path[0]) && separates(path[1])) {
        // A share, \\server\share\..., whose first two parts the loop checks too.
        rest = path.substr(2);
        if (rest.rfind("?\\", 0) == 0) return false;
    } else {
        return false;
    }
    for (;;) {
        const auto cut = static_cast<std::size_t>(std::find_if(rest.begin(), rest.end(), separates) - rest.begin());
        const std::string_view part = rest.substr(0, cut);
        if (part.empty() || part == "." || part == "..") return false;
        if (cut == rest.size()) return true;
        rest.remove_prefix(cut + 1);
    }
}

// Greedy matching that only ever backtracks to the most recent "*": linear
// in practice and never exponential, whatever the pattern.
bool MatchPattern(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starAt = std::string_view::npos;
    std::size_t resumeAt = 0;
    std::size_t patternTaken = 0;
    std::size_t nameTaken = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += CharLength(name, n);
        } else if (p < pattern.size() && SameCharacter(pattern, p, name, n, patternTaken, nameTaken)) {
            p += patternTaken;
            n += nameTaken;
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

std::string FoldCase(std::string_view name) {
    std::string folded;
    folded.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const utf8::Unit unit = utf8::DecodeAt(name, at);
        if (unit.valid) {
            utf8::AppendEncoded(folded, UpperCase(unit.code));
        } else {
            folded.append(name.substr(at, unit.length));
        }
        at += unit.length;
    }
    return folded;
}

}  // namespace sw::platform

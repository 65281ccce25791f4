// The POSIX search's case folding against the Windows build's real directory
// search, character pair by character pair. A plain program, as no test
// framework exists for the cross build:
//   cmake --build build-win --target windows_case_fold_check
//   tools/run_under_wine.sh build-win/windows_case_fold_check.exe
// For every pair of the case table (folded and not folded) and every pair
// that the system's own upper-casing suggests, it makes a file named with
// one character in a directory of its own and searches for it by the other,
// with a wildcard in the pattern as the tool's patterns have. The search's
// answer must be MatchPattern's. Exits with 0 when they agree everywhere;
// else lists the pairs where they differ.
#include "platform/windows_headers.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/case_table.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

std::wstring Utf16(char32_t c) {
    if (c < 0x10000) return std::wstring(1, static_cast<wchar_t>(c));
    c -= 0x10000;
    return {static_cast<wchar_t>(0xD800 + (c >> 10)), static_cast<wchar_t>(0xDC00 + (c & 0x3FF))};
}

std::string Utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// Pairs that the system's own upper-casing functions make; the search may
// use any of their tables, so all of them are asked.
std::vector<std::pair<char32_t, char32_t>> SystemPairs() {
    using Upcase = WCHAR(WINAPI*)(WCHAR);
    const auto rtlUpcase = reinterpret_cast<Upcase>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlUpcaseUnicodeChar")));
    std::vector<std::pair<char32_t, char32_t>> pairs;
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const wchar_t in = static_cast<wchar_t>(c);
        wchar_t mapped = in;
        if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &in, 1, &mapped, 1, nullptr, nullptr, 0) == 1 &&
            mapped != in) {
            pairs.emplace_back(c, mapped);
        }
        wchar_t buffer[2] = {in, 0};
        ::CharUpperBuffW(buffer, 1);
        if (buffer[0] != in) pairs.emplace_back(c, buffer[0]);
        if (rtlUpcase != nullptr && rtlUpcase(in) != in) pairs.emplace_back(c, rtlUpcase(in));
    }
    return pairs;
}

bool Touch(const fs::path& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(file);
    return true;
}

bool SearchFinds(const fs::path& directory, const std::wstring& pattern) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((directory / pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    return true;
}

}  // namespace

int main() {
    std::set<std::pair<char32_t, char32_t>> pairs;
    for (const auto& pair : sw::platform::case_table::kUpper) pairs.emplace(pair.lower, pair.upper);
    for (const auto& pair : sw::platform::case_table::kNotFolded) pairs.emplace(pair.lower, pair.upper);
    for (const auto& pair : SystemPairs()) pairs.insert(pair);

    const fs::path root =
        fs::temp_directory_path() / ("slatewright_case_fold_check_" + std::to_string(std::random_device{}()));
    std::error_code error;
    fs::create_directories(root / "first", error);
    fs::create_directories(root / "second", error);

    int differences = 0;
    int checked = 0;
    int index = 0;
    for (const auto& [first, second] : pairs) {
        const std::wstring prefix = std::to_wstring(++index) + L"-";
        // A file named with each character, found by the other: both ways,
        // as nothing promises that the system's comparison is symmetric.
        const char32_t ways[2][2] = {{first, second}, {second, first}};
        for (int w = 0; w < 2; ++w) {
            const char32_t* way = ways[w];
            const fs::path directory = root / (w == 0 ? "first" : "second");
            if (!Touch(directory / (prefix + Utf16(way[0]) + L".avi"))) {
                std::printf("could not make a file named with U+%04X\n", static_cast<unsigned>(way[0]));
                ++differences;
                continue;
            }
            const bool system = SearchFinds(directory, prefix + Utf16(way[1]) + L".av?");
            const std::string prefix8(prefix.begin(), prefix.end());
            const bool table =
                sw::platform::MatchPattern(prefix8 + Utf8(way[1]) + ".av?", prefix8 + Utf8(way[0]) + ".avi");
            ++checked;
            if (system != table) {
                std::printf("U+%04X found by U+%04X: the search says %s, the table %s\n",
                            static_cast<unsigned>(way[0]), static_cast<unsigned>(way[1]), system ? "yes" : "no",
                            table ? "yes" : "no");
                ++differences;
            }
        }
    }
    fs::remove_all(root, error);
    std::printf("%d searches over %zu pairs, %d differences\n", checked, pairs.size(), differences);
    return differences == 0 ? 0 : 1;
}

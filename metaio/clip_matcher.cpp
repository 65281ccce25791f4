#include "metaio/clip_matcher.h"

#include <algorithm>

#include "platform/platform.h"

namespace sw::metaio {

namespace {

// Where "\" separates too, both separators are one.
std::string SameSeparators(std::string_view text) {
    std::string out(text);
    if (platform::PathSeparator() == '\\') std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string FoldAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Letter case ignored exactly as the search ignores it, beyond ASCII too
// where the search does. A "*" or "?" in a name is a character of it, not a
// wildcard, so such a cell is compared with ASCII folding only.
bool EqualAsSearched(std::string_view cell, std::string_view form) {
    if (cell.find_first_of("*?") != std::string_view::npos) return FoldAscii(std::string(cell)) == FoldAscii(std::string(form));
    return platform::MatchPattern(cell, form);
}

std::string_view NameOf(std::string_view path) {
    const std::size_t slash = path.find_last_of(platform::PathSeparator() == '\\' ? "/\\" : "/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A path as a row and a clip's forms are compared: separators made one, and
// without its "." steps and doubled separators ("./A001//a.avi" is
// "A001/a.avi"); a leading "//" (a share) stays.
std::string Plain(std::string_view text) {
    const std::string same = SameSeparators(text);
    std::string out;
    std::size_t at = 0;
    while (at < 2 && at < same.size() && same[at] == '/') out += same[at++];
    for (std::size_t next = at; at <= same.size(); at = next + 1) {
        next = std::min(same.find('/', at), same.size());
        const std::string_view step = std::string_view(same).substr(at, next - at);
        if (step.empty() || step == ".") continue;
        if (!out.empty() && out.back() != '/') out += '/';
        out += step;
    }
    return out;
}

// The directory part of a full name whose separators were made one.
std::string_view DirectoryOf(std::string_view fullName) {
    const std::size_t slash = fullName.rfind('/');
    return fullName.substr(0, slash == std::string::npos ? 0 : slash);
}

void Insert(std::vector<std::size_t>& into, std::size_t clip) {
    if (std::find(into.begin(), into.end(), clip) == into.end()) into.push_back(clip);
}

}  // namespace

std::size_t ClipMatcher::Add(std::string fullName, std::string relativePath, const std::vector<std::string>& fromHere) {
    const std::size_t number = clips_.size();
    Clip clip;
    for (const std::string& path : fromHere) clip.forms[PATHS].push_back(Plain(path));
    clip.forms[PATHS].push_back(Plain(fullName));
    clip.forms[PATHS].push_back(Plain(relativePath));
    clip.forms[NAMES] = {SameSeparators(NameOf(relativePath))};
    clip.directory = std::string(DirectoryOf(SameSeparators(fullName)));
    clip.fullName = std::move(fullName);
    for (int tier = 0; tier < TIERS; ++tier) {
        Index& index = index_[tier];
        bool ascii = true;
        for (const std::string& form : clip.forms[tier]) {
            ascii = ascii && IsAscii(form);
            Insert(index.exact[form], number);
            Insert(index.folded[FoldAscii(form)], number);
        }
        if (!ascii) index.beyondAscii.push_back(number);
    }
    clips_.push_back(std::move(clip));
    return number;
}

std::vector<std::size_t> ClipMatcher::Find(std::string_view cell) const {
    if (std::vector<std::size_t> found = FindIn(PATHS, Plain(cell)); !found.empty()) return found;
    return FindIn(NAMES, SameSeparators(cell));
}

std::vector<std::size_t> ClipMatcher::FindIn(Tier tier, const std::string& key) const {
    std::vector<std::size_t> found = Folded(tier, key);
    // Where names keep their case, two names may differ only in it, and
    // only the exact spelling tells them apart. But a bare name that fits
    // clips in two directories, as the search folds it, names neither.
    const auto exact = index_[tier].exact.find(key);
    if (exact == index_[tier].exact.end()) return found;
    if (tier == PATHS) return exact->second;
    const std::string& directory = clips_[exact->second.front()].directory;
    const bool oneDirectory =
        std::all_of(found.begin(), found.end(), [&](std::size_t clip) { return clips_[clip].directory == directory; });
    return oneDirectory ? exact->second : found;
}

std::vector<std::size_t> ClipMatcher::Folded(Tier tier, const std::string& key) const {
    const Index& index = index_[tier];
    std::vector<std::size_t> found;
    if (const auto it = index.folded.find(FoldAscii(key)); it != index.folded.end()) found = it->second;
    // Folding beyond ASCII can only join names of which one is not ASCII;
    // those few are compared one by one: for a cell of ASCII, the clips
    // whose names are not, else every clip.
    const auto compare = [&](std::size_t i) {
        for (const std::string& form : clips_[i].forms[tier]) {
            if (EqualAsSearched(key, form)) Insert(found, i);
        }
    };
    if (IsAscii(key)) {
        for (std::size_t i : index.beyondAscii) compare(i);
    } else {
        for (std::size_t i = 0; i < clips_.size(); ++i) compare(i);
    }
    std::sort(found.begin(), found.end());
    return found;
}

RowMatcher::Result RowMatcher::Take(const TagRow& row) {
    Result result;
    // The export's mark for a byte of a name that is not UTF-8: the bytes
    // it stood for are gone, and a guess could pick the wrong clip.
    if (row.file.find("\xEF\xBF\xBD") != std::string::npos) {
        result.problem = {row.line, row.row,
                          "no clip is named \"" + row.file +
                              "\": U+FFFD stands for a byte of the name that is not UTF-8, so the row names no clip"};
        return result;
    }
    const std::vector<std::size_t> found = clips_.Find(row.file);
    if (found.empty()) {
        result.problem = {row.line, row.row, "no clip is named \"" + row.file + "\""};
        return result;
    }
    result.fit = Fit::Problem;
    if (found.size() > 1) {
        result.problem = {row.line, row.row,
                          "\"" + row.file + "\" names " + std::to_string(found.size()) + " clips, " +
                              clips_.FullName(found[0]) + " and " + clips_.FullName(found[1]) +
                              (found.size() > 2 ? " and more" : "")};
        return result;
    }
    std::optional<unsigned>& line = lineOfClip_[found[0]];
    if (line) {
        result.problem = {row.line, row.row,
                          clips_.FullName(found[0]) + " has a row already, on line " + std::to_string(*line)};
        return result;
    }
    line = row.line;
    result.fit = Fit::Clip;
    result.clip = found[0];
    return result;
}

TableMatch MatchTable(const TagTable& table, const ClipMatcher& clips) {
    TableMatch match;
    match.rowOfClip.assign(clips.size(), std::nullopt);
    RowMatcher rows(clips);
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        RowMatcher::Result result = rows.Take(table.rows[r]);
        switch (result.fit) {
            case RowMatcher::Fit::Clip: match.rowOfClip[result.clip] = r; break;
            case RowMatcher::Fit::Unmatched: match.unmatched.push_back(std::move(result.problem)); break;
            case RowMatcher::Fit::Problem: match.problems.push_back(std::move(result.problem)); break;
        }
    }
    return match;
}

}  // namespace sw::metaio

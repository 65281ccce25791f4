#include "metaio/csv.h"

namespace sw::metaio {

std::string CsvCell(std::string_view cell) {
    bool quote = !cell.empty() && (cell.front() == ' ' || cell.back() == ' ' || cell.front() == '\t' ||
                                   cell.back() == '\t');
    for (char c : cell) quote = quote || c == ',' || c == ';' || c == '"' || c == '\r' || c == '\n';
    if (!quote) return std::string(cell);
    std::string out = "\"";
    for (char c : cell) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

std::string CsvHeaderLine() {
    std::string line = "file,version";
    for (Tag tag : ALL_TAGS) {
        line += ',';
        line += TagCode(tag);
    }
    return line + '\n';
}

std::string CsvRowLine(std::string_view file, const ClipFields& fields) {
    std::string line = CsvCell(file);
    line += ',';
    line += std::to_string(fields.version);
    for (Tag tag : ALL_TAGS) {
        line += ',';
        if (fields[tag]) line += CsvCell(FormatValue(tag, *fields[tag]));
    }
    return line + '\n';
}

std::string CsvRowLine(std::string_view file) {
    return CsvCell(file) + std::string(1 + ALL_TAGS.size(), ',') + '\n';
}

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

char FindSeparator(std::string_view text) {
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == ',' || c == ';') return c;
        if (IsLineEnd(c)) break;
    }
    return ',';
}

}  // namespace

CsvReader::CsvReader(std::string_view text) : text_(text) {
    if (text_.substr(0, BOM.size()) == BOM) pos_ = BOM.size();
    separator_ = FindSeparator(text_.substr(pos_));
}

bool CsvReader::Next(CsvRecord& record) {
    if (problem_) return false;
    while (pos_ < text_.size()) {
        record.line = line_;
        record.row = ++row_;
        std::size_t cells = 0;
        for (;;) {
            if (record.cells.size() <= cells) {
                record.cells.emplace_back();
                record.cellLines.push_back(0);
            }
            record.cellLines[cells] = line_;
            record.cells[cells].clear();
            if (!Cell(record.cells[cells], record.row)) return false;
            ++cells;
            if (pos_ < text_.size() && text_[pos_] == separator_) {
                ++pos_;
                continue;
            }
            SkipLineEnd();
            break;
        }
        record.cells.resize(cells);
        record.cellLines.resize(cells);
        const bool blank = cells == 1 && record.cells[0].empty() && !quotedLast_;
        if (!blank) return true;
    }
    return false;
}

// CRLF, LF or a lone CR: one line end.
void CsvReader::SkipLineEnd() {
    if (pos_ >= text_.size()) return;
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
}

bool CsvReader::Cell(std::string& cell, unsigned row) {
    quotedLast_ = pos_ < text_.size() && text_[pos_] == '"';
    if (!quotedLast_) {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != separator_ && !IsLineEnd(text_[pos_])) {
            if (text_[pos_] == '"') {
                problem_ = CsvProblem{line_, row, "a quote inside a cell that does not begin with one"};
                return false;
            }
            ++pos_;
        }
        cell.assign(text_.substr(start, pos_ - start));
        return true;
    }
    const unsigned opened = line_;
    ++pos_;
    for (;;) {
        if (pos_ >= text_.size()) {
            problem_ = CsvProblem{opened, row, "a quote opened on this line is never closed"};
            return false;
        }
        const char c = text_[pos_];
        if (c == '"') {
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
                cell += '"';
                pos_ += 2;
                continue;
            }
            ++pos_;
            break;
        }
        if (IsLineEnd(c)) {
            // Kept as written; counted as the one line end it is.
            const bool pair = c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n';
            cell.append(text_.substr(pos_, pair ? 2 : 1));
            pos_ += pair ? 2 : 1;
            ++line_;
            continue;
        }
        cell += c;
        ++pos_;
    }
    if (pos_ < text_.size() && text_[pos_] != separator_ && !IsLineEnd(text_[pos_])) {
        problem_ = CsvProblem{line_, row, "something other than a separator after a closing quote"};
        return false;
    }
    return true;
}

std::optional<CsvProblem> ParseCsv(std::string_view text, CsvTable& out) {
    CsvReader reader(text);
    out.separator = reader.separator();
    out.records.clear();
    CsvRecord record;
    while (reader.Next(record)) out.records.push_back(record);
    return reader.problem();
}

}  // namespace sw::metaio

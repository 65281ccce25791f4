/*
 * Turns clip fields into CSV lines and CSV text back into records. The writing functions keep no
 * state: each returns a finished cell or line, and header and rows walk ALL_TAGS in the same
 * order, which keeps the columns aligned. Reading runs through a Parser that moves one position
 * forward over the text: Run settles the separator first, then builds records cell by cell, and
 * the first problem ends the run.
 */
#include "metaio/csv.h"

namespace sw::metaio {

std::string CsvCell(std::string_view cell) {
    bool quote = !cell.empty() && (cell.front() == ' ' || cell.back() == ' ' || cell.front() == '\t' ||
                                   cell.back() == '\t');
    for (char c : cell) quote = quote || c == ',' || c == ';' || c == '"' || c == '\r' || c == '\n';
    if (!quote) return std::string(cell);
    std::string out = "\"";
    for (char c : cell) {
        // The extra quote goes in front of the one being copied: a"b comes out as "a""b", outer
        // pair included.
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
    // One comma for the version column and one per tag, so the row has as many cells as the header
    // line.
    return CsvCell(file) + std::string(1 + ALL_TAGS.size(), ',') + '\n';
}

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

class Parser {
public:
    Parser(std::string_view text, CsvTable& out) : text_(text), out_(out) {}

    std::optional<CsvProblem> Run() {
        // Must come before the separator search and the first cell: left in, these bytes would
        // join the first cell, and a quote after them would be refused as one inside an unquoted
        // cell.
        if (text_.substr(0, BOM.size()) == BOM) pos_ = BOM.size();
        out_.separator = FindSeparator();
        out_.records.clear();
        while (pos_ < text_.size()) {
            CsvRecord record;
            record.line = line_;
            record.row = ++row_;
            for (;;) {
                record.cellLines.push_back(line_);
                std::string cell;
                if (auto problem = Cell(cell, record.row)) return problem;
                record.cells.push_back(std::move(cell));
                // A separator announces another cell even at the end of the text: "a," gives two
                // cells, the second empty.
                if (pos_ < text_.size() && text_[pos_] == out_.separator) {
                    ++pos_;
                    continue;
                }
                SkipLineEnd();
                break;
            }
            // A line holding just a pair of quotes also gives one empty cell; quotedLast_ tells it
            // from a blank line, and it is kept.
            const bool blank = record.cells.size() == 1 && record.cells[0].empty() && !quotedLast_;
            if (!blank) out_.records.push_back(std::move(record));
        }
        return std::nullopt;
    }

private:
    char FindSeparator() const {
        bool quoted = false;
        for (std::size_t i = pos_; i < text_.size(); ++i) {
            const char c = text_[i];
            // A doubled quote toggles twice and leaves the state as it was, so it needs no case of
            // its own.
            if (c == '"') quoted = !quoted;
            if (quoted) continue;
            if (c == ',' || c == ';') return c;
            if (IsLineEnd(c)) break;
        }
        return ',';
    }

    // CRLF, LF or a lone CR: one line end.
    void SkipLineEnd() {
        if (pos_ >= text_.size()) return;
        if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
        ++pos_;
        ++line_;
    }

    // On success pos_ stands on a separator, a line end or the end of the text; Run relies on this
    // to choose between another cell and the end of the record.
    std::optional<CsvProblem> Cell(std::string& cell, unsigned row) {
        quotedLast_ = pos_ < text_.size() && text_[pos_] == '"';
        if (!quotedLast_) {
            while (pos_ < text_.size() && text_[pos_] != out_.separator && !IsLineEnd(text_[pos_])) {
                if (text_[pos_] == '"') {
                    return CsvProblem{line_, row, "a quote inside a cell that does not begin with one"};
                }
                cell += text_[pos_++];
            }
            return std::nullopt;
        }
        // line_ moves on with line ends inside the quotes, so the opening line is kept for the
        // message.
        const unsigned opened = line_;
        ++pos_;
        for (;;) {
            if (pos_ >= text_.size()) {
                return CsvProblem{opened, row, "a quote opened on this line is never closed"};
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
        if (pos_ < text_.size() && text_[pos_] != out_.separator && !IsLineEnd(text_[pos_])) {
            return CsvProblem{line_, row, "something other than a separator after a closing quote"};
        }
        return std::nullopt;
    }

    std::string_view text_;
    CsvTable& out_;
    std::size_t pos_ = 0;
    unsigned line_ = 1;
    unsigned row_ = 0;
    bool quotedLast_ = false;
};

}  // namespace

std::optional<CsvProblem> ParseCsv(std::string_view text, CsvTable& out) { return Parser(text, out).Run(); }

}  // namespace sw::metaio

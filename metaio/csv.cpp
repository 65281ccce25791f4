/*
 * Writes clip fields as CSV lines and turns the bytes of a CSV file back into records. On the way
 * out, the header and both row forms keep one column order, file, version, then ALL_TAGS, and text
 * cells pass through CsvCell, whose quoting CsvReader::Cell undoes. On the way in, DecodeCsvFile
 * settles the character set and yields UTF-8 or a problem with its place. That text then goes to
 * CsvReader, which compares single bytes and so needs the decoding done first. The reader walks
 * the text once, sharing its position, line and row counters between its methods, and stops for
 * good at its first problem.
 */
#include "metaio/csv.h"

#include <utility>

#include "core/utf8.h"

namespace sw::metaio {

// Quotes a cell only where a reader could otherwise misread it. Both "," and ";" count whatever
// the layout's separator is, and a space or tab at either end is protected too. Inner quotes are
// doubled: a "b" becomes "a ""b""".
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

namespace {

std::string_view LineEnd(const CsvLayout& layout) { return layout.crlf ? "\r\n" : "\n"; }

}  // namespace

// The columns must stay in the order both CsvRowLine forms write them. The byte order mark goes in
// here because it may stand only at the very start of the file.
std::string CsvHeaderLine(const CsvLayout& layout) {
    std::string line = layout.byteOrderMark ? "\xEF\xBB\xBF" : "";
    line += "file";
    line += layout.separator;
    line += "version";
    for (Tag tag : ALL_TAGS) {
        line += layout.separator;
        line += TagCode(tag);
    }
    return line += LineEnd(layout);
}

std::string CsvRowLine(std::string_view file, const ClipFields& fields, const CsvLayout& layout) {
    std::string line = CsvCell(utf8::Shown(file));
    line += layout.separator;
    line += std::to_string(fields.version);
    for (Tag tag : ALL_TAGS) {
        line += layout.separator;
        // A field without a value still has its separator, so the cells after it stay in their
        // columns.
        if (fields[tag]) line += CsvCell(CsvValue(tag, *fields[tag]));
    }
    return line += LineEnd(layout);
}

// The row of a clip without fields: one separator for the version and one for each tag, so it has
// as many cells as the header.
std::string CsvRowLine(std::string_view file, const CsvLayout& layout) {
    return CsvCell(utf8::Shown(file)) + std::string(1 + ALL_TAGS.size(), layout.separator) +
           std::string(LineEnd(layout));
}

// Names what a row could not show exactly: the file name first, then each lossy field in column
// order. A null `fields` goes with the row form without fields, so only the name is checked.
std::vector<events::Event> CsvRowNotes(std::string_view file, const ClipFields* fields) {
    std::vector<events::Event> notes;
    const std::string name = utf8::Shown(file);
    if (!utf8::IsValid(file)) notes.push_back(events::Make(events::Message::CsvNameNotUtf8, name));
    if (fields == nullptr) return notes;
    for (Tag tag : ALL_TAGS) {
        const std::optional<FieldValue>& value = (*fields)[tag];
        if (!value || !ShownLossily(*value)) continue;
        notes.push_back(events::Make(events::Message::CsvFieldNotUtf8, name, TagCode(tag)));
    }
    return notes;
}

// ---- character sets ---------------------------------------------------------

namespace {

// Windows-1252 from 0x80 to 0x9F, where it differs from Latin-1; 0 where it
// has no character. Above them both are Unicode's first 256 code points. A
// table of our own, as the tool is one static program: a static C library
// cannot load the code-page modules its iconv needs at run time.
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The character a code page's byte stands for; 0 for none (NUL itself is 0
// too, and is handled before).
char32_t FromCodePage(unsigned char byte, Charset charset) {
    // Below 0x80 and from 0xA0 up, the byte is its own code point in both sets; Latin-1 keeps 0x80
    // to 0x9F as well. Only Windows-1252 reaches the table: byte 0x80 reads entry 0 and gives
    // U+20AC, byte 0x81 gives 0.
    if (byte < 0x80 || byte >= 0xA0 || charset == Charset::Latin1) return byte;
    return CP1252_HIGH[byte - 0x80];
}

// The reverse question to FromCodePage: whether some byte of the set stands for this character.
// U+2026 is in Windows-1252 through the table but not in Latin-1, while U+0085 is in Latin-1 only.
bool InCodePage(char32_t code, Charset charset) {
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return true;
    if (charset == Charset::Latin1) return code <= 0xFF;
    for (char16_t c : CP1252_HIGH) {
        if (c != 0 && c == code) return true;
    }
    return false;
}

// Packs six bits into each byte after the first: U+20AC becomes E2 82 AC. Surrogates would be
// encoded as they come, so FromUtf16 turns them away before calling.
void AppendUtf8(std::string& out, char32_t code) {
    const auto byte = [&out](char32_t b) { out += static_cast<char>(static_cast<unsigned char>(b)); };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        byte(0xC0 | (code >> 6));
        byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        byte(0xE0 | (code >> 12));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    } else {
        byte(0xF0 | (code >> 18));
        byte(0x80 | ((code >> 12) & 0x3F));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    }
}

// The length of the line end at text[at]: CRLF, LF or a lone CR; 0 for none.
std::size_t LineEndAt(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    if (text[at] == '\n') return 1;
    if (text[at] != '\r') return 0;
    // A CR as the last byte of the text is a line end of its own, hence the bounds check before
    // looking for the LF.
    return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
}

// Where the UTF-8 text `before` ends, as the reader counts lines, with the
// column in characters: the place of the byte that follows it.
CsvProblem ProblemAfter(std::string_view before, std::string text) {
    CsvProblem problem;
    problem.line = 1;
    problem.column = 1;
    for (std::size_t at = 0; at < before.size();) {
        if (const std::size_t end = LineEndAt(before, at); end != 0) {
            at += end;
            ++problem.line;
            problem.column = 1;
            continue;
        }
        at += utf8::DecodeAt(before, at).length;
        ++problem.column;
    }
    problem.text = std::move(text);
    return problem;
}

std::string ByteText(unsigned char byte) {
    constexpr char HEX[] = "0123456789ABCDEF";
    return std::string("byte 0x") + HEX[byte >> 4] + HEX[byte & 0xF];
}

// Where valid UTF-8 breaks off, or npos.
std::size_t FirstInvalid(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Unit unit = utf8::DecodeAt(text, at);
        if (!unit.valid) return at;
        at += unit.length;
    }
    return std::string_view::npos;
}

CsvText FromUtf8(std::string bytes) {
    const std::size_t bad = FirstInvalid(bytes);
    // Valid text is moved through unchanged; on a failure the text comes back empty, with the
    // problem set.
    if (bad == std::string_view::npos) return {std::move(bytes), std::nullopt};
    return {{},
            ProblemAfter(std::string_view(bytes).substr(0, bad),
                         ByteText(static_cast<unsigned char>(bytes[bad])) +
                             " is not UTF-8: name the character set the file was saved in, "
                             "--csv-charset=windows-1252 or --csv-charset=latin1, or save it as UTF-8")};
}

CsvText FromUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    const auto unitAt = [&](std::size_t at) {
        const auto a = static_cast<unsigned char>(bytes[at]);
        const auto b = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<char32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    for (std::size_t at = 0; at < bytes.size();) {
        // An odd number of bytes leaves one over at the end, and unitAt would read past the view.
        if (bytes.size() - at < 2) return {{}, ProblemAfter(out, "not UTF-16: the file ends in half a character")};
        char32_t code = unitAt(at);
        at += 2;
        if (code >= 0xD800 && code <= 0xDBFF && bytes.size() - at >= 2) {
            const char32_t low = unitAt(at);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
        }
        // A joined pair is 0x10000 or more by now, so what is caught here is a high half without
        // its low one, or a low half that comes first.
        if (code >= 0xD800 && code <= 0xDFFF) return {{}, ProblemAfter(out, "not UTF-16: half of a surrogate pair")};
        AppendUtf8(out, code);
    }
    return {std::move(out), std::nullopt};
}

CsvText FromCodePage(std::string_view bytes, Charset charset) {
    // A file the user names a code page for but that reads as UTF-8 was
    // saved as UTF-8: read in the code page, each of its characters would
    // be stored as two or three others.
    if (FirstInvalid(bytes) == std::string_view::npos) {
        // Plain ASCII is valid UTF-8 too but reads the same in each set, so it falls through to
        // the decoding below. Only a byte from 0x80 up proves the file was saved as UTF-8, and the
        // first such byte is the place reported.
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            if (static_cast<unsigned char>(bytes[at]) < 0x80) continue;
            return {{},
                    ProblemAfter(bytes.substr(0, at),
                                 "the file reads as UTF-8 here, so it was not saved in the character set "
                                 "--csv-charset names: leave that option out")};
        }
    }
    std::string out;
    // Each byte from 0x80 up grows to two or three, so a little room is added; the string still
    // grows if that is not enough.
    out.reserve(bytes.size() + bytes.size() / 8);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        const char32_t code = FromCodePage(byte, charset);
        // A NUL byte also maps to 0 but is a character, so only a byte other than 0 counts as
        // having none.
        if (code == 0 && byte != 0) {
            return {{}, ProblemAfter(out, ByteText(byte) + " stands for no character in windows-1252")};
        }
        AppendUtf8(out, code);
    }
    return {std::move(out), std::nullopt};
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::optional<Charset> CharsetFromName(std::string_view name) {
    const std::string lower = Lower(name);
    if (lower == "utf-8" || lower == "utf8") return Charset::Utf8;
    if (lower == "windows-1252" || lower == "cp1252") return Charset::Windows1252;
    if (lower == "latin1" || lower == "latin-1" || lower == "iso-8859-1") return Charset::Latin1;
    return std::nullopt;
}

// A byte order mark decides before `charset` does, so a UTF-16 file is read as such whatever the
// option says. The mark is cut off and does not count in a problem's column.
CsvText DecodeCsvFile(std::string bytes, Charset charset) {
    const std::string_view text = bytes;
    // `text` still views `bytes`, which changes here, so it must not be used after this erase.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return FromUtf8(std::move(bytes.erase(0, 3)));
    if (text.substr(0, 2) == "\xFF\xFE") return FromUtf16(text.substr(2), false);
    if (text.substr(0, 2) == "\xFE\xFF") return FromUtf16(text.substr(2), true);
    if (charset == Charset::Utf8) return FromUtf8(std::move(bytes));
    return FromCodePage(text, charset);
}

// Whether `cell` is what `shown` becomes once saved in `charset`, where a character the set lacks
// may have turned into "?". Under Windows-1252 the cell "a?" matches "a" followed by U+03BB, but
// not "a" followed by U+20AC, which that set holds.
bool SameThroughCharset(std::string_view cell, std::string_view shown, Charset charset) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < cell.size() && j < shown.size()) {
        const std::size_t endA = LineEndAt(cell, i);
        const std::size_t endB = LineEndAt(shown, j);
        // Line ends match each other in whatever form, so LF equals CRLF, but a line end never
        // matches another character.
        if (endA != 0 || endB != 0) {
            if (endA == 0 || endB == 0) return false;
            i += endA;
            j += endB;
            continue;
        }
        const utf8::Unit a = utf8::DecodeAt(cell, i);
        const utf8::Unit b = utf8::DecodeAt(shown, j);
        if (cell.substr(i, a.length) == shown.substr(j, b.length)) {
            i += a.length;
            j += b.length;
            continue;
        }
        // Only a "?" in the cell may differ, and only against a valid character outside the set.
        // UTF-8 can hold every character, so there no difference is excused.
        if (charset == Charset::Utf8 || cell[i] != '?' || !b.valid || InCodePage(b.code, charset)) return false;
        i += 1;
        j += b.length;
    }
    // Text left over on either side is a difference.
    return i == cell.size() && j == shown.size();
}

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Takes the first comma or semicolon outside quotes in the first line: "a,b";c gives ";". A
// doubled quote flips the state twice and so leaves it as it was. A single column has neither, and
// the comma stands in.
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

CsvReader::CsvReader(std::string_view text, CsvLimits limits) : text_(text), limits_(limits) {
    // The mark is skipped before any cell is read; otherwise it would join the first cell and hide
    // a quote that opens it.
    if (text_.substr(0, BOM.size()) == BOM) pos_ = BOM.size();
    separator_ = FindSeparator(text_.substr(pos_));
}

// Fills `record` with the next record that is not blank. False means either the end or a problem,
// which problem() tells apart; after a problem the record may be half filled.
bool CsvReader::Next(CsvRecord& record) {
    if (problem_) return false;
    while (pos_ < text_.size()) {
        // Taken before the cells are read, as a quoted cell may span lines and move line_ on.
        // Blank lines use up a row number too, so rows count as they stand in the text.
        record.line = line_;
        record.row = ++row_;
        record.dropped = 0;
        record.droppedFilledLine = 0;
        std::size_t cells = 0;
        bool firstEmpty = true;
        for (;;) {
            const unsigned begins = line_;
            // Cells past the limit are read into a scratch string: they are still checked for
            // quoting and length, but take no room in the record.
            std::string* cell = &droppedCell_;
            if (cells < limits_.cellsKept) {
                // Strings from the previous record are reused, so the vectors grow only when a
                // record has more cells than those before it.
                if (record.cells.size() <= cells) {
                    record.cells.emplace_back();
                    record.cellLines.push_back(0);
                }
                record.cellLines[cells] = begins;
                cell = &record.cells[cells];
            }
            cell->clear();
            // On success Cell leaves pos_ on a separator, a line end or the end of the text; the
            // step below relies on that.
            if (!Cell(*cell, record.row)) return false;
            if (cells == 0) firstEmpty = cell->empty();
            if (cells >= limits_.cellsKept) {
                ++record.dropped;
                if (record.droppedFilledLine == 0 && !cell->empty()) record.droppedFilledLine = begins;
            }
            ++cells;
            // A separator promises another cell, even at the end of the text: "a,b," has three
            // cells, the last one empty.
            if (pos_ < text_.size() && text_[pos_] == separator_) {
                ++pos_;
                continue;
            }
            SkipLineEnd();
            break;
        }
        // With cellsKept at 3, a record of 5 cells has dropped 2 and keeps 3. The resize also
        // removes cells left from a longer record before.
        const std::size_t kept = cells - record.dropped;
        record.cells.resize(kept);
        record.cellLines.resize(kept);
        // An empty line is skipped, but a line holding only "" is a record with one empty cell,
        // and a lone separator makes two cells.
        const bool blank = cells == 1 && firstEmpty && !quotedLast_;
        if (!blank) return true;
    }
    return false;
}

// CRLF, LF or a lone CR: one line end.
void CsvReader::SkipLineEnd() {
    // At the end of the text there is no line end to take, so the line count stays.
    if (pos_ >= text_.size()) return;
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
}

// Reads one cell from pos_ on. The quoted form appends, so the caller must pass an empty string.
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
        // The length is checked before the copy, so an overlong cell is never stored.
        if (TooLong(pos_ - start, line_, row)) return false;
        cell.assign(text_.substr(start, pos_ - start));
        return true;
    }
    // Problems of a quoted cell's length or missing end are reported at the line where it opens,
    // since reading may have gone many lines further.
    const unsigned opened = line_;
    ++pos_;
    for (;;) {
        if (pos_ >= text_.size()) {
            problem_ = CsvProblem{opened, row, "a quote opened on this line is never closed"};
            return false;
        }
        const char c = text_[pos_];
        // A quote closes the cell unless another follows, which makes the two one quote of the
        // text: "a""b" reads as a"b.
        if (c == '"' && !(pos_ + 1 < text_.size() && text_[pos_ + 1] == '"')) {
            ++pos_;
            break;
        }
        if (c == '"') {
            cell += '"';
            pos_ += 2;
        } else if (IsLineEnd(c)) {
            // Kept as written; counted as the one line end it is.
            const bool pair = c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n';
            cell.append(text_.substr(pos_, pair ? 2 : 1));
            pos_ += pair ? 2 : 1;
            ++line_;
        } else {
            cell += c;
            ++pos_;
        }
        // Checked at each step, so a quote left open stops at the limit instead of gathering the
        // rest of the file. A doubled quote counts as one byte.
        if (TooLong(cell.size(), opened, row)) return false;
    }
    // Even a space between the closing quote and the separator is refused.
    if (pos_ < text_.size() && text_[pos_] != separator_ && !IsLineEnd(text_[pos_])) {
        problem_ = CsvProblem{line_, row, "something other than a separator after a closing quote"};
        return false;
    }
    return true;
}

bool CsvReader::TooLong(std::size_t bytes, unsigned line, unsigned row) {
    // A cell of exactly the limit still passes. In the message, a limit of 65536 is shown as "64
    // KiB" and one of 1000 as "1000 bytes".
    if (bytes <= limits_.cellBytes) return false;
    const std::size_t limit = limits_.cellBytes;
    problem_ = CsvProblem{line, row,
                          "a cell longer than " + (limit % 1024 == 0 ? std::to_string(limit / 1024) + " KiB"
                                                                     : std::to_string(limit) + " bytes")};
    return true;
}

// Reads the whole text at once with the reader's default limits. Records read before a problem
// stay in `out`, so the result must be checked before they are taken as the full table.
std::optional<CsvProblem> ParseCsv(std::string_view text, CsvTable& out) {
    CsvReader reader(text);
    out.separator = reader.separator();
    out.records.clear();
    CsvRecord record;
    while (reader.Next(record)) out.records.push_back(record);
    return reader.problem();
}

}  // namespace sw::metaio

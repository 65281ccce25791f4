#pragma once
// CSV as RFC 4180 has it, written with commas and read with commas or
// semicolons (what a spreadsheet saves in locales with a decimal comma),
// with or without a UTF-8 byte-order mark, with CRLF, LF or CR line ends.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metaio/clip_fields.h"

namespace sw::metaio {

// ---- writing ----------------------------------------------------------------

// The cell as it goes between the commas: quoted, with its quotes doubled,
// when it holds a comma, a quote, CR or LF, and also a semicolon or a blank
// at either end, so that a spreadsheet that guesses the separator or trims
// cells still reads it whole. Other bytes are written as they are.
std::string CsvCell(std::string_view cell);

// "file,version,TIMC,...,PRCS,BFMT" and its line end ("\n").
std::string CsvHeaderLine();
// One clip: its full name, the record's version, every field as
// FormatValue shows it; a field outside the record is an empty cell.
std::string CsvRowLine(std::string_view file, const ClipFields& fields);
// A clip without a record of this codec: the name and empty cells.
std::string CsvRowLine(std::string_view file);

// ---- reading ----------------------------------------------------------------

struct CsvRecord {
    unsigned line = 0;  // the line the record begins on, from 1
    unsigned row = 0;   // its place among the records, blank ones counted, as a spreadsheet numbers rows
    std::vector<std::string> cells;
    std::vector<unsigned> cellLines;  // the line each cell begins on
};

struct CsvTable {
    char separator = ',';
    std::vector<CsvRecord> records;  // blank lines left out
};

struct CsvProblem {
    unsigned line = 0;
    unsigned row = 0;
    std::string text;
};

// The records one at a time, so that a file costs its own bytes in memory
// and one record more, however many rows it has. The separator is the first
// comma or semicolon outside quotes in the first record (a comma when it
// has neither). Blank lines are passed over.
class CsvReader {
public:
    explicit CsvReader(std::string_view text);
    char separator() const { return separator_; }
    // The next record into `out` (its vectors reused); false at the end or
    // at the first malformed record (an unclosed quote, a quote inside an
    // unquoted cell, anything but a separator or a line end after a
    // closing quote), which `problem` then holds.
    bool Next(CsvRecord& out);
    const std::optional<CsvProblem>& problem() const { return problem_; }

private:
    bool Cell(std::string& cell, unsigned row);
    void SkipLineEnd();

    std::string_view text_;
    char separator_ = ',';
    std::size_t pos_ = 0;
    unsigned line_ = 1;
    unsigned row_ = 0;
    bool quotedLast_ = false;
    std::optional<CsvProblem> problem_;
};

// The whole file as CsvReader reads it; stops at the first malformed record.
std::optional<CsvProblem> ParseCsv(std::string_view text, CsvTable& out);

}  // namespace sw::metaio

#pragma once
// CSV as RFC 4180 has it, written with commas, or for a spreadsheet with a
// comma or a semicolon (what one saves in locales with a decimal comma),
// and read with either, with or without a UTF-8 byte-order mark, with CRLF,
// LF or CR line ends.
// Written as UTF-8; read as UTF-8 or UTF-16 by its byte-order mark, or in
// a single-byte code page the user names.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/event.h"
#include "metaio/clip_fields.h"

namespace sw::metaio {

// ---- writing ----------------------------------------------------------------

// How the export lays its file out. The plain form, which scripts read, is
// the same on every platform: commas, LF, no byte-order mark. The form for a
// spreadsheet is the one a spreadsheet on Windows opens as UTF-8 without
// asking and saves itself: the mark, CRLF, and a comma or a semicolon.
struct CsvLayout {
    char separator = ',';
    bool byteOrderMark = false;
    bool crlf = false;
};
inline CsvLayout SpreadsheetCsvLayout(char separator) { return {separator, true, true}; }

// How the export names each clip: as the pattern reached it (the pattern's
// directory part as typed, then the path below it), which a copy of the
// card elsewhere still matches, or by its full name.
enum class CsvNames : std::uint8_t { AsReached, Full };

// The cell as it goes between the commas: quoted, with its quotes doubled,
// when it holds a comma, a quote, CR or LF, and also a semicolon or a blank
// at either end, so that a spreadsheet that guesses the separator or trims
// cells still reads it whole. Other bytes are written as they are.
std::string CsvCell(std::string_view cell);

// "file,version,TIMC,...,PRCS,BFMT" and its line end, after the byte-order
// mark where the layout has one: the file's beginning.
std::string CsvHeaderLine(const CsvLayout& layout = {});
// One clip: its name, the record's version, every field as CsvValue shows
// it; a field outside the record is an empty cell. A name that is not
// valid UTF-8 is shown as CsvValue shows such a text. A cell keeps its own
// line ends: only the rows end as the layout says.
std::string CsvRowLine(std::string_view file, const ClipFields& fields, const CsvLayout& layout = {});
// A clip without a record of this codec: the name and empty cells.
std::string CsvRowLine(std::string_view file, const CsvLayout& layout = {});
// What the row cannot show as it is, one line each ("\n" ended) naming the
// clip and the field (or its name): for standard error, beside the export.
std::vector<events::Event> CsvRowNotes(std::string_view file, const ClipFields* fields);

// ---- character sets ---------------------------------------------------------

// The code pages a tags file may be saved in beside UTF-8 and UTF-16, which
// its byte-order mark names.
enum class Charset : std::uint8_t { Utf8, Windows1252, Latin1 };

// By the names programs give them, in any letter case: "utf-8" ("utf8"),
// "windows-1252" ("cp1252"), "latin1" ("iso-8859-1", "latin-1"); empty for
// any other.
std::optional<Charset> CharsetFromName(std::string_view name);
// The names CharsetFromName takes first, for a message.
inline constexpr std::string_view CHARSET_NAMES = "utf-8, windows-1252 or latin1";

// True when `cell`, as read from a file saved in `charset`, says what
// `shown` (UTF-8) says: the same characters, but that a character the code
// page lacks may be a "?" (as a program writes it) and that CRLF, LF and
// CR are one line end alike.
bool SameThroughCharset(std::string_view cell, std::string_view shown, Charset charset);

// ---- reading ----------------------------------------------------------------

struct CsvRecord {
    unsigned line = 0;  // the line the record begins on, from 1
    unsigned row = 0;   // its place among the records, blank ones counted, as a spreadsheet numbers rows
    std::vector<std::string> cells;   // at most the reader's cellsKept
    std::vector<unsigned> cellLines;  // the line each cell begins on
    std::size_t dropped = 0;          // cells read past those kept
    unsigned droppedFilledLine = 0;   // where the first of them that is not empty begins; 0 for none
};

// What one record may cost: a crafted line of millions of separators or
// one vast cell is memory of the row's own, many times the file's bytes.
struct CsvLimits {
    std::size_t cellsKept = SIZE_MAX;  // the cells after these are read and checked, not kept
    std::size_t cellBytes = SIZE_MAX;  // a longer cell is a malformed record
};

struct CsvTable {
    char separator = ',';
    std::vector<CsvRecord> records;  // blank lines left out
};

struct CsvProblem {
    unsigned line = 0;
    unsigned row = 0;
    std::string text;
    unsigned column = 0;  // from 1, in characters; 0 where no column is named
};

// A file's bytes as UTF-8 text, for CsvReader. A byte-order mark names
// UTF-8 or UTF-16 (little or big endian) and is taken before `charset`;
// without one the bytes are read in `charset`. Where they hold something
// that is no character there, `problem` gives the line and column of the
// first such byte (with a hint for a file that is not UTF-8) and `text` is
// empty. Valid UTF-8 comes back as it is, without a copy.
struct CsvText {
    std::string text;
    std::optional<CsvProblem> problem;
};
CsvText DecodeCsvFile(std::string bytes, Charset charset);

// The records one at a time, so that a file costs its own bytes in memory
// and one record more, however many rows it has. The separator is the first
// comma or semicolon outside quotes in the first record (a comma when it
// has neither). Blank lines are passed over.
class CsvReader {
public:
    explicit CsvReader(std::string_view text, CsvLimits limits = {});
    char separator() const { return separator_; }
    // From the next record on.
    void KeepCells(std::size_t cells) { limits_.cellsKept = cells; }
    // The next record into `out` (its vectors reused); false at the end or
    // at the first malformed record (an unclosed quote, a quote inside an
    // unquoted cell, anything but a separator or a line end after a
    // closing quote), which `problem` then holds.
    bool Next(CsvRecord& out);
    const std::optional<CsvProblem>& problem() const { return problem_; }

private:
    bool Cell(std::string& cell, unsigned row);
    bool TooLong(std::size_t bytes, unsigned line, unsigned row);
    void SkipLineEnd();

    std::string_view text_;
    CsvLimits limits_;
    std::string droppedCell_;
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

#pragma once
// A tags file (--tags-from): a CSV with a `file` column and one column per
// tag code, read and checked as a whole before any clip is touched.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/event.h"
#include "exthdr/codec_ext_header.h"
#include "metaio/cell_check.h"
#include "metaio/clip_fields.h"
#include "metaio/csv.h"

namespace sw::metaio {

struct TableProblem {
    unsigned line = 0;
    unsigned row = 0;  // the spreadsheet's row number; differs from the line after a cell of many lines
    std::string text;
    unsigned column = 0;  // in characters from 1, where the problem is a character's; else 0
};

// "tags.csv line 4: unknown column "TAKES"\n"; the row is named too when
// it is not the line's number, and the column where there is one.
events::Event ProblemEvent(std::string_view tableName, const TableProblem& problem);
std::string DescribeProblem(std::string_view tableName, const TableProblem& problem);

struct TagRow {
    unsigned line = 0;
    unsigned row = 0;
    std::string file;
    // The row's non-empty cells by tag, each with the line it begins on.
    std::array<std::optional<std::string>, TAG_COUNT> cells;
    std::array<unsigned, TAG_COUNT> cellLines{};
};

struct TagTable {
    std::vector<TagRow> rows;
};

// A tags file's rows one at a time, so that a file costs its own bytes in
// memory and one row more, however many rows it has. Column names are the
// tag codes, `file` (required; `SourceFile` says the same) and `version`
// (an export's column that no tag sets: accepted, ignored), in any letter
// case; any other name is an error, and so is a name twice. A column
// without a name is accepted while its cells are empty or whole numbers (a
// spreadsheet may save a trailing separator, a data frame its row numbers).
// A header of more than 1024 cells and a cell of more than 256 KiB are
// errors, so that a row costs at most its columns' cells in memory. A row
// with a non-empty cell past the columns, or with an empty `file` cell, is
// an error; a row with fewer cells leaves the rest empty; a row of
// empty cells is passed over. Cells are not checked here: the check depends
// on the clip (see PlanRow).
class TagRowReader {
public:
    explicit TagRowReader(std::string_view text);
    // The header's problems; the rows are read only when there are none.
    const std::vector<TableProblem>& headerProblems() const { return header_; }
    // The next row into `row`, or what makes it one that cannot be used
    // into `problems`; End at the end, or at a malformed CSV record, whose
    // problem is added.
    enum class Read { Usable, Refused, End };
    Read Next(TagRow& row, std::vector<TableProblem>& problems);

private:
    struct Column {
        enum class Kind { File, Tag, Ignored, Unnamed } kind = Kind::Unnamed;
        Tag tag = Tag::TIMC;
    };
    CsvReader csv_;
    CsvRecord record_;
    std::vector<Column> columns_;
    std::vector<TableProblem> header_;
};

// A malformed CSV record anywhere in the file, which makes it unusable
// before its header or rows are looked at.
std::optional<TableProblem> CsvProblemOf(std::string_view text);

// Reads the whole file as TagRowReader does: a malformed CSV record is the
// one problem, else the header's problems, else every row's. Empty when the
// table may be used.
std::vector<TableProblem> ReadTagTable(std::string_view text, TagTable& out);

struct PlannedStore {
    Tag tag;
    FieldValue value;
    unsigned line = 0;
};

struct RowPlan {
    std::vector<PlannedStore> stores;
    std::vector<TableProblem> problems;  // refused cells: nothing of the run is to be written
};

// What a row would set in a clip whose fields are `current` (as they will
// be when the row is stored: an old record's as its upgrade leaves them),
// from a file read in `charset`: a cell that equals the field's value is
// skipped before it is checked, every other cell is checked.
RowPlan PlanRow(const TagRow& row, const ClipFields& current, Charset charset = Charset::Utf8);

struct ApplyOutcome {
    bool changed = false;
    std::vector<Tag> outside;  // fields this record does not have: nothing written for them
};

// Stores the planned values, in column order, after the command line's tags.
ApplyOutcome ApplyPlan(CodecExtHeader& header, const RowPlan& plan);

}  // namespace sw::metaio

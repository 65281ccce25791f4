/*
 * Turns the text of a tags file into rows keyed by tag, works out which cells differ from a clip's
 * fields, and stores those. ReadTagTable scans the whole text for a malformed record first, then
 * lets TagRowReader map the header's columns and hand out the rows. PlanRow compares and checks
 * one row against one clip without changing it, and ApplyPlan alone writes into a header.
 * ApplyPlan does not look at a plan's problems, so the caller has to do so before applying it.
 */
#include "metaio/tag_table.h"

#include "metaio/csv.h"

namespace sw::metaio {

namespace {

// Changes ASCII letters only and leaves other bytes alone, whatever the locale. Header names need
// it because TagFromCode matches upper case exactly: "timc" is found as TIMC.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// A header has a column per tag, the file's and a few that are ignored: a
// wider one is no tags file, and each row keeps no more cells than it has
// columns. No field or file name comes near the length of a cell.
constexpr std::size_t MAX_COLUMNS = 1024;
static_assert(MAX_COLUMNS > 4 * (TAG_COUNT + 2));
constexpr CsvLimits LIMITS{MAX_COLUMNS, std::size_t{256} << 10};

std::string Quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

}  // namespace

events::Event ProblemEvent(std::string_view tableName, const TableProblem& problem) {
    using events::Message;
    const bool inRow = problem.row != problem.line && problem.row != 0;
    if (problem.column != 0) {
        return inRow ? events::Make(Message::TagsFileProblemInRowAtColumn, tableName, problem.line, problem.row,
                                    problem.column, problem.text)
                     : events::Make(Message::TagsFileProblemAtColumn, tableName, problem.line, problem.column,
                                    problem.text);
    }
    if (inRow) return events::Make(Message::TagsFileProblemInRow, tableName, problem.line, problem.row, problem.text);
    return events::Make(Message::TagsFileProblem, tableName, problem.line, problem.text);
}

std::string DescribeProblem(std::string_view tableName, const TableProblem& problem) {
    return events::Text(ProblemEvent(tableName, problem));
}

TagRowReader::TagRowReader(std::string_view text) : csv_(text, LIMITS) {
    if (!csv_.Next(record_)) {
        if (const auto& problem = csv_.problem()) {
            header_.push_back({problem->line, problem->row, problem->text, problem->column});
        } else {
            // Next failed without a problem, so the text ended before any record that is not
            // blank.
            header_.push_back({1, 1, "no header row"});
        }
        return;
    }
    const CsvRecord& header = record_;
    if (header.dropped != 0) {
        header_.push_back({header.line, header.row,
                           "more than " + std::to_string(MAX_COLUMNS) + " columns, far more than the tags need"});
        return;
    }
    // From here on a record keeps at most one cell per column, which keeps columns_[i] in range in
    // Next. Under a header of 3 columns, a row of 5 cells keeps 3 and drops 2, and
    // droppedFilledLine tells whether either of those held anything.
    csv_.KeepCells(header.cells.size());
    columns_.assign(header.cells.size(), Column{});
    bool fileSeen = false;
    std::string fileName;  // as the first file column spells it, upper case
    std::array<bool, TAG_COUNT> seen{};
    bool versionSeen = false;
    for (std::size_t i = 0; i < header.cells.size(); ++i) {
        const std::string name = Upper(header.cells[i]);
        const auto fail = [&](std::string why) { header_.push_back({header.cellLines[i], header.row, std::move(why)}); };
        if (name.empty()) continue;
        if (name == "FILE" || name == "SOURCEFILE") {
            if (fileSeen) {
                // "file,File" is the same name twice once in upper case, while "file,SourceFile"
                // is two names for one thing, hence the two messages.
                fail(name == fileName ? "column " + Quoted(name == "FILE" ? "file" : "SourceFile") + " twice"
                                      : "columns \"file\" and \"SourceFile\" both name the clip");
            }
            fileSeen = true;
            fileName = name;
            columns_[i].kind = Column::Kind::File;
        } else if (name == "VERSION") {
            if (versionSeen) fail("column \"version\" twice");
            versionSeen = true;
            columns_[i].kind = Column::Kind::Ignored;
        } else if (const auto tag = TagFromCode(name)) {
            if (seen[Index(*tag)]) fail("column " + Quoted(TagCode(*tag)) + " twice");
            seen[Index(*tag)] = true;
            columns_[i] = {Column::Kind::Tag, *tag};
        } else {
            fail("unknown column " + Quoted(header.cells[i]));
        }
    }
    if (!fileSeen) header_.push_back({header.line, header.row, "no column \"file\""});
}

TagRowReader::Read TagRowReader::Next(TagRow& row, std::vector<TableProblem>& problems) {
    if (!header_.empty()) return Read::End;
    while (csv_.Next(record_)) {
        const CsvRecord& record = record_;
        // Dropped cells count too: a row whose only content lies past the last column is not
        // passed over but refused below.
        bool empty = record.droppedFilledLine == 0;
        for (const std::string& cell : record.cells) empty = empty && cell.empty();
        if (empty) continue;

        row = TagRow{};
        row.line = record.line;
        row.row = record.row;
        bool bad = false;
        for (std::size_t i = 0; i < record.cells.size(); ++i) {
            const std::string& cell = record.cells[i];
            // An empty cell leaves its tag unset in the row, and PlanRow skips unset tags, so a
            // blank cell keeps the clip's value rather than clearing it.
            if (cell.empty()) continue;
            switch (columns_[i].kind) {
                case Column::Kind::File: row.file = cell; break;
                case Column::Kind::Ignored: break;
                case Column::Kind::Unnamed:
                    if (cell.find_first_not_of("0123456789") == std::string::npos) break;  // a row number
                    problems.push_back({record.cellLines[i], record.row, "a value in a column without a name"});
                    bad = true;
                    break;
                case Column::Kind::Tag:
                    row.cells[Index(columns_[i].tag)] = cell;
                    row.cellLines[Index(columns_[i].tag)] = record.cellLines[i];
                    break;
            }
        }
        // A row already refused for a value in an unnamed column does not get this second message.
        if (!bad && record.droppedFilledLine != 0) {
            problems.push_back({record.droppedFilledLine, record.row, "more cells than the header has columns"});
            bad = true;
        }
        if (bad) return Read::Refused;
        if (row.file.empty()) {
            problems.push_back({record.line, record.row, "no file name"});
            return Read::Refused;
        }
        return Read::Usable;
    }
    if (const auto& problem = csv_.problem()) problems.push_back({problem->line, problem->row, problem->text, problem->column});
    return Read::End;
}

std::optional<TableProblem> CsvProblemOf(std::string_view text) {
    CsvLimits limits = LIMITS;
    // The limit on a cell's bytes stays in force, so an overlong cell is still reported although
    // no cell is kept.
    limits.cellsKept = 0;  // only the problem is wanted
    CsvReader check(text, limits);
    CsvRecord record;
    while (check.Next(record)) {
    }
    if (const auto& problem = check.problem()) return TableProblem{problem->line, problem->row, problem->text, problem->column};
    return std::nullopt;
}

std::vector<TableProblem> ReadTagTable(std::string_view text, TagTable& out) {
    out.rows.clear();
    if (const auto problem = CsvProblemOf(text)) return {*problem};
    TagRowReader reader(text);
    if (!reader.headerProblems().empty()) return reader.headerProblems();
    std::vector<TableProblem> problems;
    TagRow row;
    // A refused row does not end the loop, so one pass gathers the problems of all rows.
    for (TagRowReader::Read read; (read = reader.Next(row, problems)) != TagRowReader::Read::End;) {
        if (read == TagRowReader::Read::Usable) out.rows.push_back(row);
    }
    // One bad row empties the table, so a caller cannot go on with only the good ones.
    if (!problems.empty()) out.rows.clear();
    return problems;
}

namespace {

// The row's time of day, which a date cell that carries a time must show
// (or midnight): its TIME cell's where it gives one that reads, else the
// clip's.
std::optional<ShotTime> RowTime(const TagRow& row, const ClipFields& current, const CellContext& context) {
    for (Tag tag : ALL_TAGS) {
        if (fields::Row(tag).layout.kind != fields::Kind::Time) continue;
        std::optional<FieldValue> value = current[tag];
        // A TIME cell that matches the record keeps the clip's own value and is not parsed; one
        // that differs replaces it with what CheckCell reads.
        if (const std::optional<std::string>& cell = row.cells[Index(tag)];
            cell && !CellEqualsRecord(tag, *cell, value, context)) {
            value = CheckCell(tag, *cell, context).value;
        }
        if (const ShotTime* time = value ? std::get_if<ShotTime>(&*value) : nullptr) return *time;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

RowPlan PlanRow(const TagRow& row, const ClipFields& current, Charset charset) {
    RowPlan plan;
    CellContext context;
    context.charset = charset;
    // The charset is set first because RowTime passes this context to the cell comparisons, and
    // the time is set before the loop so that the check of each cell has it.
    context.time = RowTime(row, current, context);
    for (Tag tag : ALL_TAGS) {
        const std::optional<std::string>& cell = row.cells[Index(tag)];
        // Comparing before checking lets a value already in the clip pass when the row merely
        // repeats it, even one that CheckCell would refuse.
        if (!cell || CellEqualsRecord(tag, *cell, current[tag], context)) continue;
        CellCheck checked = CheckCell(tag, *cell, context);
        const unsigned line = row.cellLines[Index(tag)];
        // A refused cell does not stop the loop, so the plan lists every refused cell of the row.
        // Its stores may be filled as well, which is why problems has to be looked at before they
        // are used.
        if (!checked.value) {
            plan.problems.push_back({line, row.row, std::move(checked.error)});
            continue;
        }
        // Stores follow the order of ALL_TAGS, however the file arranges its columns.
        plan.stores.push_back({tag, std::move(*checked.value), line});
    }
    return plan;
}

ApplyOutcome ApplyPlan(CodecExtHeader& header, const RowPlan& plan) {
    ApplyOutcome outcome;
    for (const PlannedStore& store : plan.stores) {
        // One changed field is enough to set changed, and a later unchanged one does not reset it.
        // A field outside the record is noted and the remaining stores still go ahead.
        switch (StoreValue(header, store.tag, store.value)) {
            case StoreResult::Changed: outcome.changed = true; break;
            case StoreResult::Unchanged: break;
            case StoreResult::OutsideRecord: outcome.outside.push_back(store.tag); break;
        }
    }
    return outcome;
}

}  // namespace sw::metaio

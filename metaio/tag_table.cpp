/*
 * Carries a tags file from text to changes in a clip's header, in three steps. ReadTagTable parses
 * the CSV, maps the header cells to columns and returns rows only if the whole table is free of
 * problems. PlanRow compares one row with the clip's current fields and lists the stores still
 * needed, without touching the header. ApplyPlan then carries out those stores and sums up their
 * results. Problems are collected with line and row along the way, and DescribeProblem turns one
 * into a printed line.
 */
#include "metaio/tag_table.h"

#include "metaio/csv.h"

namespace sw::metaio {

namespace {

// A column's meaning, by its header cell.
struct Column {
    // Unnamed is the default, so a column whose header cell is empty keeps it and a value found
    // there is reported.
    enum class Kind { File, Tag, Ignored, Unnamed } kind = Kind::Unnamed;
    Tag tag = Tag::TIMC;
};

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string Quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

}  // namespace

std::string DescribeProblem(std::string_view tableName, const TableProblem& problem) {
    std::string out(tableName);
    out += " line " + std::to_string(problem.line);
    if (problem.row != problem.line && problem.row != 0) out += " (row " + std::to_string(problem.row) + ")";
    return out + ": " + problem.text + "\n";
}

std::vector<TableProblem> ReadTagTable(std::string_view text, TagTable& out) {
    out.rows.clear();
    CsvTable csv;
    // A malformed CSV gives this one problem and no rows, because the parser stops there and
    // out.rows is already cleared.
    if (const auto problem = ParseCsv(text, csv)) return {{problem->line, problem->row, problem->text}};
    if (csv.records.empty()) return {{1, 1, "no header row"}};

    std::vector<TableProblem> problems;
    const CsvRecord& header = csv.records.front();
    std::vector<Column> columns(header.cells.size());
    std::optional<std::size_t> fileColumn;
    std::array<bool, TAG_COUNT> seen{};
    bool versionSeen = false;
    for (std::size_t i = 0; i < header.cells.size(); ++i) {
        const std::string name = Upper(header.cells[i]);
        const auto fail = [&](std::string why) {
            problems.push_back({header.cellLines[i], header.row, std::move(why)});
        };
        if (name.empty()) continue;
        if (name == "FILE") {
            if (fileColumn) fail("column \"file\" twice");
            fileColumn = i;
            columns[i].kind = Column::Kind::File;
        } else if (name == "VERSION") {
            if (versionSeen) fail("column \"version\" twice");
            versionSeen = true;
            // The column is accepted because the CSV written for clips has it, but its values are
            // dropped: editing a version changes nothing.
            columns[i].kind = Column::Kind::Ignored;
        } else if (const auto tag = TagFromCode(name)) {
            if (seen[Index(*tag)]) fail("column " + Quoted(TagCode(*tag)) + " twice");
            seen[Index(*tag)] = true;
            columns[i] = {Column::Kind::Tag, *tag};
        } else {
            fail("unknown column " + Quoted(header.cells[i]));
        }
    }
    if (!fileColumn) problems.push_back({header.line, header.row, "no column \"file\""});
    // Rows are read only under a faultless header; with a column unknown or doubled, their cells
    // could not be assigned reliably.
    if (!problems.empty()) return problems;

    for (std::size_t r = 1; r < csv.records.size(); ++r) {
        const CsvRecord& record = csv.records[r];
        bool empty = true;
        for (const std::string& cell : record.cells) empty = empty && cell.empty();
        // Such a record, for example one of bare separators, is passed over without a "no file
        // name" problem.
        if (empty) continue;

        TagRow row;
        row.line = record.line;
        row.row = record.row;
        bool bad = false;
        for (std::size_t i = 0; i < record.cells.size(); ++i) {
            const std::string& cell = record.cells[i];
            // An empty cell leaves its tag unset, which PlanRow takes as "leave the field alone".
            // Standing before the width check, this also lets surplus empty cells at the end of a
            // row pass.
            if (cell.empty()) continue;
            if (i >= columns.size()) {
                problems.push_back({record.cellLines[i], record.row, "more cells than the header has columns"});
                bad = true;
                break;
            }
            switch (columns[i].kind) {
                case Column::Kind::File: row.file = cell; break;
                case Column::Kind::Ignored: break;
                case Column::Kind::Unnamed:
                    problems.push_back({record.cellLines[i], record.row, "a value in a column without a name"});
                    bad = true;
                    // Leaves only the switch, so later cells of the row are still checked and
                    // reported too.
                    break;
                case Column::Kind::Tag:
                    row.cells[Index(columns[i].tag)] = cell;
                    row.cellLines[Index(columns[i].tag)] = record.cellLines[i];
                    break;
            }
        }
        if (bad) continue;
        if (row.file.empty()) {
            problems.push_back({record.line, record.row, "no file name"});
            continue;
        }
        out.rows.push_back(std::move(row));
    }
    // All or nothing: one bad row withholds the good ones as well, so a caller cannot go on with
    // part of a table.
    if (!problems.empty()) out.rows.clear();
    return problems;
}

RowPlan PlanRow(const TagRow& row, const ClipFields& current) {
    RowPlan plan;
    for (Tag tag : ALL_TAGS) {
        const std::optional<std::string>& cell = row.cells[Index(tag)];
        // Equality is tested before validity, so a cell that merely repeats what the record holds
        // is neither checked nor stored.
        if (!cell || CellEqualsRecord(tag, *cell, current[tag])) continue;
        CellCheck checked = CheckCell(tag, *cell);
        const unsigned line = row.cellLines[Index(tag)];
        if (!checked.value) {
            plan.problems.push_back({line, row.row, std::move(checked.error)});
            // The loop goes on to report every bad cell of the row, so a plan can hold stores and
            // problems together.
            continue;
        }
        plan.stores.push_back({tag, std::move(*checked.value), line});
    }
    return plan;
}

ApplyOutcome ApplyPlan(CodecExtHeader& header, const RowPlan& plan) {
    ApplyOutcome outcome;
    for (const PlannedStore& store : plan.stores) {
        switch (StoreValue(header, store.tag, store.value)) {
            case StoreResult::Changed: outcome.changed = true; break;
            case StoreResult::Unchanged: break;
            // A field outside the record is noted and the remaining stores are still made; the
            // caller learns of it through the outcome.
            case StoreResult::OutsideRecord: outcome.outside.push_back(store.tag); break;
        }
    }
    return outcome;
}

}  // namespace sw::metaio

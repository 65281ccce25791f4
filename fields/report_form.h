#pragma once
// How the reports ("Current Metadata" and --report) word a field.
#include <functional>
#include <optional>
#include <string>

#include "events/event.h"
#include "fields/field_table.h"
#include "fields/field_value.h"

namespace sw::fields {

// " (TAKE) Take number : "
std::string ReportLabel(Tag tag);

// The value after the label, without the line end: text as stored; numbers
// in decimal as signed 32-bit numbers, with the names of the bits set where
// the row names them; DATE yyyy-mm-dd and TIME hh:mm:ss; WBAL's red, green
// and blue with three decimals; COLM's twelve values, 0 and 1 bare, others
// with two decimals; LCRC 0x and eight upper-case hex digits.
std::string ReportText(Tag tag, const FieldValue& value);

enum class Report {
    CurrentMetadata,  // the report a run of one current clip ends with
    Clip,             // --report: every field
};

// The report's field lines in its order, an empty line before each group
// but the first: label, value, line end. `valueOf` gives each field's value,
// or nothing for a field outside the record, which says so.
void TellReportLines(Report report, const std::function<std::optional<FieldValue>(Tag)>& valueOf,
                     events::Sink& events);

}  // namespace sw::fields

/*
 * Words record fields for the reports and sends them out as events. TellReportLines walks
 * REPORT_ORDER, gets the value of each field it shows from valueOf, and hands the label and text
 * to the sink as one event. ReportText picks the wording by the variant's alternative, and for
 * numbers also by the tag's row.
 */
#include "fields/report_form.h"

#include "core/output.h"

namespace sw::fields {

std::string ReportLabel(Tag tag) {
    const FieldRow& row = Row(tag);
    return Formatted(" (%.*s) %.*s : ", static_cast<int>(row.code.size()), row.code.data(),
                     static_cast<int>(row.label.size()), row.label.data());
}

std::string ReportText(Tag tag, const FieldValue& value) {
    const FieldRow& row = Row(tag);
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* n = std::get_if<std::uint32_t>(&value)) {
        if (row.layout.kind == Kind::Hex32) return Formatted("0x%08X", static_cast<unsigned>(*n));
        // The stored bits are read as signed, so 0xFFFFFFFF prints as -1.
        std::string out = Formatted("%d", static_cast<int>(static_cast<std::int32_t>(*n)));
        if (row.flagNames == decltype(row.flagNames){}) return out;
        out += " ( ";
        for (std::size_t bit = 0; bit < row.flagNames.size(); ++bit) {
            // Names are joined in bit order with nothing added between them: 5 gives names 0 and
            // 2. A set bit beyond the table shows only in the number.
            if (*n & (1u << bit)) out += row.flagNames[bit];
        }
        return out + ")";
    }
    if (const auto* d = std::get_if<ShotDate>(&value)) {
        return Formatted("%04d-%02d-%02d", int{d->year}, int{d->month}, int{d->day});
    }
    if (const auto* t = std::get_if<ShotTime>(&value)) {
        return Formatted("%02d:%02d:%02d", int{t->hour}, int{t->minute}, int{t->second});
    }
    if (const auto* g = std::get_if<Gains>(&value)) {
        // Index 2, the second green, is left out.
        return Formatted("%1.3f,%1.3f,%1.3f", static_cast<double>(g->values[0]), static_cast<double>(g->values[1]),
                         static_cast<double>(g->values[3]));
    }
    std::string out;
    for (float v : std::get<Matrix>(value).values) {
        if (!out.empty()) out += ',';
        // Only exact 0 and 1 are printed bare; 0.001 comes out as 0.00.
        if (v == 0.0f) {
            out += '0';  // -0.0 too: it compares equal
        } else if (v == 1.0f) {
            out += '1';
        } else {
            out += Formatted("%1.2f", static_cast<double>(v));
        }
    }
    return out;
}

void TellReportLines(Report report, const std::function<std::optional<FieldValue>(Tag)>& valueOf,
                     events::Sink& events) {
    std::optional<std::uint8_t> group;
    for (Tag tag : REPORT_ORDER) {
        const ReportPlace& place = Row(tag).report;
        // Skipping before the group test keeps a group with no shown field from adding a blank
        // line.
        if (report == Report::CurrentMetadata && !Row(tag).inCurrentMetadata) continue;
        if (group && *group != place.group) events.Tell(events::Make(events::Message::BlankLine));
        group = place.group;
        const std::optional<FieldValue> value = valueOf(tag);
        const std::string text = value ? ReportText(tag, *value) : "(not in this record)";
        events.Tell(events::Make(events::Message::ReportField, ReportLabel(tag), text));
    }
}

}  // namespace sw::fields

#include "report/csv_reporter.h"

#include "core/output.h"
#include "metaio/csv.h"
#include "platform/platform.h"

namespace sw::report {

void CsvReporter::Run(const events::Event& event) {
    const std::string text = events::Text(event);
    if (!text.empty()) messages_.Write(text);
}

void CsvReporter::BeginBatch() {
    platform::UseBinaryStandardOutput();
    CurrentOutput().Write(metaio::CsvHeaderLine(layout_));
}

void CsvReporter::EndClip(const ClipRecord& record) {
    if (!record.isClip) {
        messages_.Write(record.log.Text());
        return;
    }
    // The row says which clip it is: the "opened" line is left out.
    bool opened = false;
    bool first = true;
    for (const events::Event& event : record.log.events()) {
        const std::string text = events::Text(event);
        if (text.empty()) continue;
        if (first && event.code == events::Message::Opened) {
            opened = true;
        } else {
            messages_.Write(text);
        }
        first = false;
    }
    // A clip that could not be read has no row: its cells would say it is empty.
    if (!opened || !record.log.Error().empty()) return;
    const metaio::ClipFields* fields =
        record.description != nullptr && record.description->record ? &*record.description->record : nullptr;
    const std::string_view name =
        names_ == metaio::CsvNames::Full || record.reachedName.empty() ? record.fullName : record.reachedName;
    CurrentOutput().Write(fields ? metaio::CsvRowLine(name, *fields, layout_) : metaio::CsvRowLine(name, layout_));
    // What the row shows otherwise than it is, beside the export, by the
    // row's own name.
    for (const events::Event& note : metaio::CsvRowNotes(name, fields)) messages_.Write(events::Text(note));
}

}  // namespace sw::report

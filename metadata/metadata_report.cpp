#include "metadata/metadata_report.h"

#include "fields/field_table.h"
#include "fields/field_value.h"
#include "fields/report_form.h"

namespace sw {

// Every field is read as the view has it, whatever the record's version or
// size: a field past the bytes read shows 0 or nothing.
void TellCurrentMetadata(const CodecExtHeader& header, events::Sink& events) {
    events.Tell(events::Make(events::Message::CurrentMetadataHeading));
    fields::TellReportLines(
        fields::Report::CurrentMetadata,
        [&header](fields::Tag tag) {
            return std::optional<fields::FieldValue>(fields::ReadValue(header, fields::Row(tag).layout));
        },
        events);
}

}  // namespace sw

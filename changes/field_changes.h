#pragma once
// What a dry run shows of a clip it would write: each field the pass
// changed, with the value it held when read and the value it would get.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/file_buffer.h"
#include "events/event.h"
#include "fields/field_table.h"

namespace sw::changes {

// Where the pass steered its edits: the main header's frame size, the first
// stream list, and the strf id of the record the header step handled.
struct Sites {
    OptOffset mainHeader;
    OptOffset streamList;
    OptOffset headerFormat;
};

// One changed field: its name as the dry run words it ("TAKE", "first
// TIMC", "frame width", "bytes at 120 (4)"), the field table's row where it
// is one of the table's, and its value before and after in the field's own
// form; nothing where the field lay outside the record or the bytes read.
struct FieldChange {
    // Changed bytes that no field covers, by where they lie.
    struct Bytes {
        std::int64_t offset = 0;
        std::size_t length = 0;
    };
    std::string field;
    std::optional<fields::Tag> tag;
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::optional<Bytes> bytes = {};
};

// One change per changed field, found from where the pass steered: the
// announced frame size, the strf and BITMAPINFOHEADER sizes, the fields of
// the record the header step worked on (text in quotes), the size of the
// chunk behind the record. Changed bytes that none of these covers are a
// change of their own, so that nothing a real run would write goes
// unshown. The old values are read from `buffer` with `ranges` laid back
// over it.
std::vector<FieldChange> FieldChanges(const FileBuffer& buffer, std::span<const ChangedRange> ranges,
                                      const Sites& sites);

// "  NAME OLD -> NEW", "(none)" for a value that is not there.
events::Event ChangeEvent(const FieldChange& change);

// Every change's line, as the dry run prints them.
std::string ChangeText(const std::vector<FieldChange>& changes);

}  // namespace sw::changes

#pragma once
// The one way a file is written in place, on a file whose lock the caller
// holds: only the planned spans, only while the disk holds what the
// caller's check accepts, after the undo record where there is one, then
// read back and flushed; a write that fails is put back where the caller
// wants it. Nothing here prints: what happened comes back as a value, for
// the caller to tell in its own words.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/file_buffer.h"
#include "platform/file.h"

namespace sw::write {

// Ranges this close are written as one: a write call costs far more than a
// few bytes more in it. The bytes between them are written as they are.
inline constexpr std::size_t WRITE_PAGE = 4096;
inline constexpr std::size_t WRITE_GAP = 512;

// One write: `length` bytes from `offset` on.
struct WriteSpan {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// When a stretch joins the span before it: when the two share a page of
// `page` bytes (0: never for that alone) or lie less than `gap` apart.
struct Merge {
    std::size_t page = WRITE_PAGE;
    std::size_t gap = WRITE_GAP;
};

// Appends the stretch `next`, which starts at or after the end of every
// span so far, joining it to the last span where `merge` says.
void AddSpan(std::vector<WriteSpan>& spans, WriteSpan next, Merge merge = {});

// The buffer's changed ranges as writes, in file order.
std::vector<WriteSpan> PlanWrites(std::span<const ChangedRange> ranges);

// The spans to write, with what the disk holds in them before and what is
// to be written, each laid end to end in the order of the spans.
struct WritePlan {
    std::vector<WriteSpan> spans;
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> after;

    // Where the last span ends; 0 without any.
    std::uint64_t End() const { return spans.empty() ? 0 : spans.back().offset + spans.back().length; }
};

// An edit's plan: the buffer's changed ranges, before as read and after as
// the buffer holds them now.
WritePlan PlanEdit(const FileBuffer& buffer, std::span<const ChangedRange> ranges);

// The plan of `spans` over two images of the file's start, `before` and
// `after`, both reaching past the last span.
WritePlan PlanSpans(std::vector<WriteSpan> spans, std::span<const std::uint8_t> before,
                    std::span<const std::uint8_t> after);

// What a check found on the disk.
enum class Found { Expected, Changed, ReadFailed };

// The caller's rule for what the disk may hold when it is written.
class DiskCheck {
public:
    virtual ~DiskCheck() = default;
    // Whether a file that is `size` bytes long now can be the one the plan
    // is for (an edit never changes a file's length).
    virtual bool SizeHolds(std::uint64_t size) const = 0;
    // Reads what the rule needs and says whether the disk holds a state it
    // accepts; may make or change the plan, which is written as it leaves it.
    virtual Found Compare(platform::File& file, WritePlan& plan) = 0;
};

// An edit's check: the file still has the length it was read at, and every
// span still holds the bytes read. Elsewhere another program's change is no
// conflict (and a write of the whole head would have reverted it).
class SameAsRead final : public DiskCheck {
public:
    explicit SameAsRead(std::uint64_t sizeAtRead) : sizeAtRead_(sizeAtRead) {}
    bool SizeHolds(std::uint64_t size) const override { return size == sizeAtRead_; }
    Found Compare(platform::File& file, WritePlan& plan) override;

private:
    std::uint64_t sizeAtRead_;
    std::vector<std::uint8_t> scratch_;
};

enum class WriteOutcome {
    Written,         // written, read back and flushed
    WouldWrite,      // a dry run: every check held
    NothingToWrite,  // the check left no span: the disk already holds it
    // Refused, nothing written.
    Changed,      // the disk holds what the check does not accept
    SizeChanged,  // the file is not of the length the plan is for
    // Failed before the first write, nothing written.
    StatusFailed,     // the file's status could not be taken
    CheckReadFailed,  // the check could not read what it needs
    NoUndoRecord,     // the undo record could not be kept
    // Failed at or after the first write.
    WriteFailed,
    DiskFull,
    ReadBackDiffered,
    FlushFailed,
};

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::Written;
    platform::FileError error = platform::FileError::None;  // the failed call's, where one failed
    // The file holds what it held before: nothing was written, or all of it
    // was put back, read back and flushed.
    bool unchanged = true;
    std::size_t touched = 0;  // spans the writes reached; one written in part counts
};

struct WriteSteps {
    bool dryRun = false;  // stops once the checks held, before anything is kept or written
    // A failed write puts the old bytes back into every span it touched.
    bool putBack = true;
    // Keeps the undo record, after the checks and before the first write;
    // false when it could not be kept, and then nothing is written. Empty:
    // there is no record to keep.
    std::function<bool()> keepUndo;
};

// In this order: the status and `check`'s length; `check`'s comparison
// (no write may grow the file); the dry run's stop; the undo record; the
// writes; the read-back; on a failure the put-back; the flush.
WriteResult WriteVerified(platform::File& file, WritePlan& plan, DiskCheck& check, const WriteSteps& steps = {});

// An outcome in the words the tool's messages give it ("disk full.").
const char* OutcomeWords(WriteOutcome outcome);

}  // namespace sw::write

#pragma once
// What a step of the tool tells of what happened: an event, its details and
// what it means for the clip and the run. Steps tell events to a sink; the
// reporters make the text, the JSON Lines and the CSV export of them. Every
// text the tool prints is an event's, worded by the one message table
// (messages.cpp), so that no output is ever read back from another.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace sw::events {

// What became of a clip. A clip told more than one keeps the one that
// counts highest for --summary (unchanged, then skipped and refused, then
// written and would write, then failed), and of two that count alike the
// first.
enum class Outcome : std::uint8_t {
    Unchanged,   // needed nothing, or its edit came back to the bytes read
    Skipped,     // not a clip the run may touch now: not a regular file, in use
    Refused,     // an edit the tool would not make: cannot be upgraded, structure, ...
    WouldWrite,  // a dry run's written
    Written,
    Failed,      // it could not be opened, read or written (the undo record included)
};

// The outcome as the JSON Lines name it: "written", "would write",
// "unchanged", "skipped", "refused", "failed".
constexpr std::string_view OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Unchanged: return "unchanged";
        case Outcome::Skipped: return "skipped";
        case Outcome::Refused: return "refused";
        case Outcome::WouldWrite: return "would write";
        case Outcome::Written: return "written";
        case Outcome::Failed: return "failed";
    }
    return "unchanged";
}

// How --summary counts an outcome: 0 unchanged, 1 skipped, 2 written, 3 failed.
constexpr int CountRank(Outcome outcome) {
    switch (outcome) {
        case Outcome::Unchanged: return 0;
        case Outcome::Skipped:
        case Outcome::Refused: return 1;
        case Outcome::WouldWrite:
        case Outcome::Written: return 2;
        case Outcome::Failed: return 3;
    }
    return 0;
}

// The exit value a strict run ends with: the highest any step reached.
enum class ExitLevel : int {
    Clean = 0,
    Refused = 1,  // cannot be upgraded, an invalid value, a tag argument that sets nothing
    Failed = 2,   // not opened, locked, read or written; no undo record; nothing matched
};

// What an event implies; Unchanged and Clean claim nothing.
struct Effect {
    Outcome outcome = Outcome::Unchanged;
    ExitLevel level = ExitLevel::Clean;
};

enum class Message : std::uint16_t {
    // The command line.
    UnknownOption,
    OptionTakesNoValue,
    OptionNeedsValue,
    LockWaitNotSeconds,
    JobsNotANumber,
    CsvWithJson,
    TagsFromWithReport,
    CsvWithoutReport,
    UndoWithReport,
    UndoWithTagsFrom,
    CsvCharsetUnknown,
    CsvCharsetWithoutTagsFrom,
    CsvFormUnknown,
    CsvDelimiterUnknown,
    CsvDelimiterWithoutExcel,
    CsvNamesUnknown,
    CsvNamesWithoutCsv,
    UndoWithArguments,
    ReportWithTags,
    KeepSizeWithSizeLetter,
    FilesFromWithFileArgument,
    FilesFromWithRecurse,
    NullWithoutFilesFrom,
    DashLongOption,
    StrictOptionUnknown,
    StrictOptionTakenAs,
    StrictOptionAfterTags,
    StrictFileArgumentIsOption,
    StrictFileArgumentIsDirectory,
    StrictTagMiscased,
    StrictTagUnknown,
    StrictTagWithoutValue,
    StrictTagValueHasEquals,
    StrictTagValueStoredOtherwise,
    StrictTagValueNotStored,
    StrictTagValueCut,
    StrictTagNotAsTyped,
    SealedUnknown,
    SealCheckNeeded,
    UsageLine,
    HelpLine,
    HelpHeading,
    HelpEntry,
    Version,
    NoHeadBuffer,
    PatternExpanded,
    // The tags file.
    TagsFileUnreadable,
    TagsFileProblem,
    TagsFileProblemInRow,
    TagsFileProblemAtColumn,
    TagsFileProblemInRowAtColumn,
    TagsFileNotUsed,
    // The file list.
    FileListUnreadable,
    FileListNamesNothing,
    NamedAgainInFileList,
    // The run.
    StoppedBeforeFirstClip,
    StoppedBetweenFiles,
    UndoLogNotOpened,
    DirectoryNotEntered,
    DirectoryNotReturned,
    DirectoryTooDeep,
    NoClipMatches,
    SealsNotBuiltIn,
    HistoryUnreadable,
    // A clip's open, lock and read.
    NotRegular,
    NotWritable,
    NotReadable,
    ReadFailed,
    Opened,
    StoppedBefore,
    StoppedAfter,
    Locked,
    CloseFailed,
    // The pass.
    FrameSizeDoubled,
    FrameSizeRestored,
    FrameMetadataHeading,
    FrameMetadataItem,
    CannotUpgrade,
    UpToDate,
    MetadataAdded,
    Upgraded,
    InvalidWhiteBalance,
    InvalidColorMatrix,
    TagValueRefused,
    TagArgumentSetsNothing,
    // The write.
    CodecStreamNotFirst,
    StructureRefused,
    LeftUnchanged,
    WriteFailed,
    PartlyWritten,
    PartlyWrittenUndo,
    UndoLogNotWritten,
    UndoLogStayedLocked,
    SealedRefused,
    SealMismatch,
    SealMismatchHash,
    SealMismatchSize,
    SealNotChecked,
    Written,
    WouldWrite,
    SealBroken,
    // --report and the metadata report.
    BlankLine,
    ReportCodec,
    ReportReason,
    ReportRecordVersion,
    ReportRecordSize,
    ReportNoRecord,
    ReportFrameSize,
    ReportNoFrameSize,
    ReportItem,
    ReportField,
    CurrentMetadataHeading,
    ReportSealed,
    ReportSealedThrough,
    ReportSealedUnreadable,
    CsvNameNotUtf8,
    CsvFieldNotUtf8,
    // The end of a run.
    WouldWriteClip,
    WouldWriteClipWhy,
    WouldWriteSealed,
    FieldChange,
    DryRunCount,
    Summary,
    SummarySealed,
    // The undo.
    UndoLogNotUsed,
    UndoLogNotLocked,
    UndoLogNotRead,
    UndoLogDamage,
    UndoLogOlderFormat,
    UndoLogEmpty,
    NotOpened,
    ChangedSinceLogged,
    LeftAlone,
    Restored,
    WouldRestore,
    AlreadyAsItWas,
    PartlyRestored,
    UndoVerdict,

    Count,
};

// One message's row: its printf-style format (empty for an event that says
// nothing), what it implies, and how the JSON Lines read it.
struct MessageRow {
    Message code;
    std::string_view format;
    Effect effect = {};
    // "Could not ...": a clip's first such line is its `error`.
    bool error = false;
    // Says what became of the clip after a failure ("... was left
    // unchanged"): joined to the error line it follows.
    bool fate = false;
    // The word a script reads for the outcome when this event decides it;
    // empty where the outcome says enough.
    std::string_view reason = {};
};

const MessageRow& Row(Message code);

// A detail in the order the format takes it: text for %s, a signed number
// for %d and %c, an unsigned one for %u, %x and %X (any length modifier).
using Arg = std::variant<std::string, std::int64_t, std::uint64_t>;

struct Event {
    Message code = Message::BlankLine;
    std::vector<Arg> args;
    Effect effect;
};

namespace detail {
inline Arg ToArg(std::string text) { return Arg(std::move(text)); }
inline Arg ToArg(std::string_view text) { return Arg(std::string(text)); }
inline Arg ToArg(const char* text) { return Arg(std::string(text)); }
template <class N>
    requires std::is_integral_v<N>
Arg ToArg(N n) {
    if constexpr (std::is_signed_v<N>) {
        return Arg(static_cast<std::int64_t>(n));
    } else {
        return Arg(static_cast<std::uint64_t>(n));
    }
}
}  // namespace detail

// The event with the effect its row gives.
template <class... A>
Event Make(Message code, A&&... args) {
    Event event{code, {}, Row(code).effect};
    event.args.reserve(sizeof...(A));
    (event.args.push_back(detail::ToArg(std::forward<A>(args))), ...);
    return event;
}

// The event as the tool prints it; empty for one that says nothing.
std::string Text(const Event& event);
void AppendText(std::string& out, const Event& event);

// Where a step tells its events, in the order they happen.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void Tell(const Event& event) = 0;
};

// Prints each event as it is told (core/output.h's Print path).
class Printer final : public Sink {
public:
    void Tell(const Event& event) override;
};

// Tells nothing on.
class Quiet final : public Sink {
public:
    void Tell(const Event&) override {}
};

// The sink a step prints to when it is given none.
Sink& DefaultPrinter();

}  // namespace sw::events

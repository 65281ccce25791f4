// The one message table: every text the tool prints, by its event, with
// what the event implies for the clip and the run.
#include <array>
#include <cstddef>

#include "events/event.h"

namespace sw::events {

namespace {

using M = Message;
using O = Outcome;
using L = ExitLevel;

constexpr Effect REFUSED{O::Refused, L::Refused};
constexpr Effect SKIPPED{O::Skipped, L::Refused};
constexpr Effect FAILED{O::Failed, L::Failed};
constexpr Effect LEVEL_REFUSED{O::Unchanged, L::Refused};

constexpr MessageRow ROWS[] = {
    // ---- the command line ----------------------------------------------------
    {M::UnknownOption, "unknown option --%s\n"},
    {M::OptionTakesNoValue, "option --%s takes no value\n"},
    {M::OptionNeedsValue, "option --%s needs a value: --%s=%s\n"},
    {M::LockWaitNotSeconds, "option --lock-wait needs a number of seconds up to 86400: --lock-wait=SECONDS\n"},
    {M::JobsNotANumber, "option --jobs needs a number of clips from 1 to %u: --jobs=N\n"},
    {M::CsvWithJson, "options --csv and --json both fill standard output: give one of them\n"},
    {M::TagsFromWithReport, "option --tags-from sets fields and --report changes nothing: give one of them\n"},
    {M::CsvWithoutReport, "option --csv needs --report: the export lists what the clips hold\n"},
    {M::UndoWithReport, "option --undo writes clips back and --report changes nothing: give one of them\n"},
    {M::UndoWithTagsFrom, "option --undo puts back what its log holds and --tags-from sets fields: give one of them\n"},
    {M::CsvCharsetUnknown, "option --csv-charset takes %s: --csv-charset=NAME\n"},
    {M::CsvCharsetWithoutTagsFrom, "option --csv-charset needs --tags-from: it names the tags file's character set\n"},
    {M::CsvFormUnknown, "option --csv takes excel or no value: --csv or --csv=excel\n"},
    {M::CsvDelimiterUnknown, "option --csv-delimiter takes \",\" or \";\" (comma or semicolon): --csv-delimiter=';'\n"},
    // The plain form is the one scripts read: always a comma, so that none
    // has to guess.
    {M::CsvDelimiterWithoutExcel,
     "option --csv-delimiter needs --csv=excel: the plain --csv always separates with a comma\n"},
    {M::CsvNamesUnknown, "option --csv-names takes typed or full: --csv-names=full\n"},
    {M::CsvNamesWithoutCsv, "option --csv-names needs --csv: it chooses how the export names the clips\n"},
    {M::UndoWithArguments, "option --undo takes no other arguments: it puts back every clip its log names\n"},
    {M::ReportWithTags, "option --report takes no tag arguments\n"},
    {M::KeepSizeWithSizeLetter, "option --keep-size leaves the frame size alone and %s would fix it: give one of them\n"},
    {M::FilesFromWithFileArgument, "option --files-from and the file argument %s both name the files: give one of them\n"},
    {M::FilesFromWithRecurse,
     "option --files-from takes exactly the files it lists and %s would search directories: give one of them\n"},
    {M::NullWithoutFilesFrom, "option --null needs --files-from: it reads the list's names as NUL bytes end them\n"},
    // Read by its second letter, a long option's one-dash spelling would
    // make an edit nobody asked for ("-report" recurses).
    {M::DashLongOption, "unknown option %s (did you mean %s?)\n"},
    // --strict reads the whole line strictly; each refusal says what the
    // lenient reading would have done instead.
    {M::StrictOptionUnknown, "unknown option %s: without --strict it would be ignored\n"},
    {M::StrictOptionTakenAs, "unknown option %s: without --strict it would be taken as %s\n"},
    {M::StrictOptionAfterTags,
     "option %s after the tag argument %s: without --strict it would be taken as a tag argument and do nothing; "
     "give the options before the tags\n"},
    {M::StrictFileArgumentIsOption,
     "the file argument %s is an option: without --strict it would be taken as the name of the files; "
     "give the file or pattern first\n"},
    {M::StrictFileArgumentIsDirectory,
     "%s is a directory: name its clips with a pattern, such as '%s' (and -r for the directories below it)\n"},
    {M::StrictTagMiscased, "tag argument %s names no tag (did you mean %s?): without --strict it would set nothing\n"},
    {M::StrictTagUnknown, "tag argument %s names no tag (the tags are %s): without --strict it would set nothing\n"},
    {M::StrictTagWithoutValue, "tag argument %s gives no value: without --strict it would set nothing\n"},
    {M::StrictTagValueHasEquals,
     "tag argument %s holds a second \"=\": without --strict only the text after the last one would be stored\n"},
    {M::StrictTagValueStoredOtherwise, "tag argument %s: %s; without --strict it would store %s\n"},
    {M::StrictTagValueNotStored, "tag argument %s: %s; without --strict it would store nothing\n"},
    {M::StrictTagValueCut, "tag argument %s: %s; without --strict it would be cut\n"},
    {M::StrictTagNotAsTyped, "tag argument %s would not be stored as typed: without --strict it would store %s\n"},
    {M::SealedUnknown, "option --sealed takes edit or refuse: --sealed=edit|refuse\n"},
    // A build without it cannot keep that promise.
    {M::SealCheckNeeded, "option --%s needs the ASC MHL seal check, which this build does not have\n"},
    // The usage text's lines, its own and the field table's.
    {M::UsageLine, "%s"},
    // --help's own text.
    {M::HelpLine, "%s\n"},
    {M::HelpHeading, "\n%s:\n"},
    {M::HelpEntry, "    %-34s%s\n"},
    {M::Version, "Slatewright version %s\n"},
    {M::NoHeadBuffer, "Not enough memory for the file buffer\n"},
    {M::PatternExpanded,
     "Warning: %s names a file, but only the first argument names the files to process; "
     "quote the pattern (e.g. \"*.avi\") so that every match is processed\n"},
    // ---- the tags file -------------------------------------------------------
    {M::TagsFileUnreadable, "Could not read tags file %s (%s)\n", {}, true},
    {M::TagsFileProblem, "%s line %u: %s\n"},
    {M::TagsFileProblemInRow, "%s line %u (row %u): %s\n"},
    {M::TagsFileProblemAtColumn, "%s line %u, column %u: %s\n"},
    {M::TagsFileProblemInRowAtColumn, "%s line %u (row %u), column %u: %s\n"},
    {M::TagsFileNotUsed, "%s was not used: no clip was touched\n"},
    // ---- the file list -------------------------------------------------------
    {M::FileListUnreadable, "Could not read file list %s (%s)\n", {}, true},
    {M::FileListNamesNothing, "file list %s names no file\n", {O::Unchanged, L::Failed}},
    {M::NamedAgainInFileList, "%s is named again in the file list and was processed once\n"},
    // ---- the run -------------------------------------------------------------
    {M::StoppedBeforeFirstClip, "Interrupted: stopped before the first clip\n"},
    {M::StoppedBetweenFiles, "Interrupted: stopped between files\n"},
    {M::UndoLogNotOpened, "Could not open the undo log %s (%s)\n", {}, true},
    {M::DirectoryNotEntered, "Could not enter directory %s\n", {}, true},
    {M::DirectoryNotReturned, "Could not return to the directory above %s\n", {}, true},
    {M::DirectoryTooDeep, "Directory %s is nested too deeply and was not entered\n"},
    {M::NoClipMatches, "no clip matches %s\n", {O::Unchanged, L::Failed}},
    {M::SealsNotBuiltIn,
     "Warning: the ASC MHL seal check is not built in: this run cannot tell which clips a hash history seals\n"},
    {M::HistoryUnreadable,
     "Warning: the ASC MHL history in %s cannot be read (%s): every clip below that folder is taken as sealed\n"},
    // ---- a clip's open, lock and read ------------------------------------------
    {M::NotRegular, "Could not open %s (not a regular file.)\n", SKIPPED, true},
    // A directory's is a refusal: no clip was there to miss.
    {M::NotWritable, "Could not open %s for writing (check file permissions.)\n", FAILED, true},
    {M::NotReadable, "Could not open %s for reading (%s)\n", FAILED, true},
    {M::ReadFailed, "Could not read %s (%s)\n", FAILED, true},
    {M::Opened, "\nopened: %s\n"},
    {M::StoppedBefore, "Interrupted: stopped before %s\n"},
    {M::StoppedAfter, "Interrupted: stopped after %s\n"},
    // Skipped by the check, yet not done: a failure to a script.
    {M::Locked, "Could not lock %s (in use by another program.)\n", {O::Skipped, L::Failed}, true},
    {M::CloseFailed, "Could not close %s (close failed.)\n", FAILED, true},
    // ---- the pass --------------------------------------------------------------
    {M::FrameSizeDoubled, "Bayer image size updated\n"},
    {M::FrameSizeRestored, "Bayer image size restored\n"},
    {M::FrameMetadataHeading, "MetaData in GOP\n"},
    {M::FrameMetadataItem, "%c%c%c%c %c %d\n"},
    {M::CannotUpgrade, "This file (%s) can't be upgraded, please send a sample to Vantric support\n", REFUSED},
    {M::UpToDate, "This file is up to date\n"},
    {M::MetadataAdded, "Added metadata\n"},
    {M::Upgraded, "Upgraded\n"},
    // A tag argument that stores nothing counts against a strict run even
    // when the others store: the run did not do all it was asked.
    {M::InvalidWhiteBalance, "invalid whitebalance\n", LEVEL_REFUSED},
    {M::InvalidColorMatrix, "invalid color matrix\n", LEVEL_REFUSED},
    {M::TagValueRefused, "", LEVEL_REFUSED},
    {M::TagArgumentSetsNothing, "", LEVEL_REFUSED},
    // ---- the write -------------------------------------------------------------
    // Left alone without a word, as ever; a run given a long option counts it.
    {M::CodecStreamNotFirst, "", REFUSED},
    {M::StructureRefused, "Could not write %s (the edit would break the file's structure.)\n", REFUSED, true},
    {M::LeftUnchanged, "%s was left unchanged\n", {}, false, true},
    {M::WriteFailed, "Could not write %s (%s)\n", FAILED, true},
    {M::PartlyWritten, "%s may be partly written\n", {}, false, true},
    {M::PartlyWrittenUndo,
     "%s may be partly written; --undo=%s puts it back, with every other clip that log holds\n", {}, false, true},
    {M::UndoLogNotWritten, "Could not write the undo log %s (%s)\n", {}, true},
    {M::UndoLogStayedLocked, "Stopped: the undo log %s stayed locked, so no later clip was touched\n"},
    {M::SealedRefused,
     "Could not write %s (it is sealed by the ASC MHL history in %s; --sealed=edit edits it and breaks the seal.)\n",
     REFUSED, true, false, "sealed"},
    // A copy damaged since it was sealed: an edit would hide that.
    {M::SealMismatch, "%s does not match its ASC MHL hash: not edited\n", REFUSED, false, false, "seal mismatch"},
    {M::SealMismatchHash, "  %s recorded by the ASC MHL history in %s: %s, the clip now: %s\n"},
    {M::SealMismatchSize, "  size recorded by the ASC MHL history in %s: %llu bytes, the clip now: %llu bytes\n"},
    // Asked for and not done: it counts against a strict run, as a tag
    // argument that stores nothing does.
    {M::SealNotChecked, "%s was not checked against the ASC MHL history in %s (%s)\n", LEVEL_REFUSED},
    {M::Written, "", {O::Written, L::Clean}},
    {M::WouldWrite, "", {O::WouldWrite, L::Clean}},
    {M::SealBroken, "%s was written, so the ASC MHL history in %s no longer verifies it: the seal is broken\n"},
    // ---- --report and the metadata report --------------------------------------
    {M::BlankLine, "\n"},
    {M::ReportCodec, " Codec clip : %s\n"},
    {M::ReportReason, " Reason : %s\n"},
    {M::ReportRecordVersion, " Record version : %u\n"},
    {M::ReportRecordSize, " Record size : %u\n"},
    {M::ReportNoRecord, " Record : none\n"},
    {M::ReportFrameSize, " %s : %lldx%lld\n"},
    {M::ReportNoFrameSize, " %s : none\n"},
    {M::ReportItem, "%c%c%c%c %c %u %s\n"},
    // A field's label, then its value.
    {M::ReportField, "%s%s\n"},
    {M::CurrentMetadataHeading, "Current Metadata : \n\n"},
    {M::ReportSealed, " Sealed : by the ASC MHL history in %s, generation %u, hashes %s\n"},
    {M::ReportSealedThrough, " Sealed : by the ASC MHL history in %s through %s, generation %u, hashes %s\n"},
    {M::ReportSealedUnreadable, " Sealed : by the ASC MHL history in %s, which cannot be read (%s)\n"},
    // What a CSV row cannot show as it is, beside the export.
    {M::CsvNameNotUtf8,
     "%s: the file name is not UTF-8: the export shows each byte that is not as U+FFFD, "
     "and a tags file cannot name the clip by it\n"},
    {M::CsvFieldNotUtf8,
     "%s: %s is not UTF-8: the export shows each byte that is not as U+FFFD, "
     "and the cell, taken back unchanged, stores nothing\n"},
    // ---- the end of a run --------------------------------------------------------
    {M::WouldWriteClip, "would write %s (structure %s)\n"},
    {M::WouldWriteClipWhy, "would write %s (structure %s: %s)\n"},
    {M::WouldWriteSealed,
     "%s is sealed by the ASC MHL history in %s: editing it makes that history's verification fail\n"},
    {M::FieldChange, "  %s %s -> %s\n"},
    {M::DryRunCount, "Dry run: %u clips would be written\n"},
    {M::Summary, "%u clips: %u written, %u unchanged, %u skipped, %u failed\n"},
    // Only where sealed clips were written, so that the count line keeps
    // its form for every other run.
    {M::SummarySealed, "%u clips: %u written, %u unchanged, %u skipped, %u failed; %u sealed clips written\n"},
    // ---- the undo ----------------------------------------------------------------
    {M::UndoLogNotUsed, "Could not use the undo log %s (%s)\n", {}, true},
    {M::UndoLogNotLocked, "Could not lock the undo log %s (%s)\n", {}, true},
    {M::UndoLogNotRead, "Could not read the undo log %s (%s)\n", {}, true},
    {M::UndoLogDamage, "Skipped %llu bytes at offset %llu of the undo log %s (not a whole record.)\n"},
    {M::UndoLogOlderFormat,
     "Warning: the undo log %s holds records of format 1; the clips they name are checked only at the bytes "
     "those records changed, not sector by sector against the state each edit found\n"},
    {M::UndoLogEmpty, "The undo log %s holds no records\n"},
    {M::NotOpened, "Could not open %s (%s)\n", {}, true},
    {M::ChangedSinceLogged, "%s was changed since it was logged and was left alone\n"},
    {M::LeftAlone, "%s was left alone (%s.)\n"},
    {M::Restored, "restored %s\n"},
    {M::WouldRestore, "would restore %s\n"},
    {M::AlreadyAsItWas, "%s is already as it was\n"},
    {M::PartlyRestored, "%s may be partly restored; undo again to finish it\n"},
    // What the undo made of a clip, its last event; it carries the count the
    // verdict gives (undo/undo_restore.cpp).
    {M::UndoVerdict, ""},
};

constexpr std::size_t COUNT = static_cast<std::size_t>(Message::Count);
static_assert(std::size(ROWS) == COUNT, "one row per message");

// Every row stands at its code's place, so that Row is an index.
constexpr bool InOrder() {
    for (std::size_t i = 0; i < COUNT; ++i) {
        if (static_cast<std::size_t>(ROWS[i].code) != i) return false;
    }
    return true;
}
static_assert(InOrder(), "the rows are in the order of Message");

}  // namespace

const MessageRow& Row(Message code) { return ROWS[static_cast<std::size_t>(code)]; }

}  // namespace sw::events

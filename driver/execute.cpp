#include "driver/execute.h"

#include <memory>
#include <span>
#include <string>
#include <utility>

#include "core/version.h"
#include "driver/file_list.h"
#include "driver/survey.h"
#include "driver/walker.h"
#include "exthdr/codec_ext_header.h"
#include "metadata/metadata_report.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "seal/built_in.h"
#include "seal/seal_finder.h"
#include "tags/tags_file.h"
#include "undo/undo_log.h"
#include "undo/undo_restore.h"

namespace sw {

namespace {

using events::Message;

void Tell(report::Reporter& reporter, events::Event event) { reporter.RunEvents().Tell(event); }

void TellSummary(report::Reporter& reporter, const events::RunTally& tally) {
    if (tally.sealedWritten > 0) {
        Tell(reporter, events::Make(Message::SummarySealed, tally.clips, tally.written, tally.unchanged, tally.skipped,
                                    tally.failed, tally.sealedWritten));
        return;
    }
    Tell(reporter, events::Make(Message::Summary, tally.clips, tally.written, tally.unchanged, tally.skipped,
                                tally.failed));
}

// An unquoted pattern is expanded by a POSIX shell: the first match becomes
// the file argument and every other match a "tag argument" that sets
// nothing, so those clips would be silently left out.
void WarnAboutExpandedPattern(const Options& options, platform::FileSystem& files, report::Reporter& reporter) {
    for (const std::string& argument : options.tagArguments) {
        if (argument.empty() || argument[0] == '-' || argument.find('=') != std::string::npos) continue;
        const platform::OpenedFile opened = files.Open(argument, platform::OpenMode::ReadOnly);
        if (!opened.file) continue;
        platform::FileStatus status;
        const bool isFile = opened.file->Status(status) == platform::FileError::None &&
                            status.kind == platform::FileKind::Regular;
        opened.file->Close();
        if (isFile) {
            Tell(reporter, events::Make(Message::PatternExpanded, argument));
            return;
        }
    }
}

// A dry run's changed fields of each clip it would write, after the walk.
void TellWouldWrite(const RunState& state, report::Reporter& reporter) {
    for (const RunState::WouldWrite& clip : state.wouldWrite) {
        const std::string_view verdict = structure::VerdictName(clip.check.verdict);
        // Why a head went unchecked is news; why one is sound is not.
        if (clip.check.verdict != structure::EditVerdict::Sound && !clip.check.reason.empty()) {
            Tell(reporter, events::Make(Message::WouldWriteClipWhy, clip.fullName, verdict, clip.check.reason));
        } else {
            Tell(reporter, events::Make(Message::WouldWriteClip, clip.fullName, verdict));
        }
        if (!clip.sealedBy.empty()) Tell(reporter, events::Make(Message::WouldWriteSealed, clip.fullName, clip.sealedBy));
        for (const changes::FieldChange& change : clip.changes) Tell(reporter, changes::ChangeEvent(change));
    }
    Tell(reporter, events::Make(Message::DryRunCount, state.tally.written));
}

Ended ExecuteBatch(const Options& options, FileBuffer& buffer, report::Reporter& reporter) {
    platform::OsFileSystem files;
    reporter.BeginBatch();
    Batch batch(options, reporter, files, buffer);
    RunState& state = batch.state;
    const auto ended = [&state](int exitValue) { return Ended{exitValue, state.tally}; };
    // Read whole before anything is touched: standard input can be read
    // only once, and the tags file's check walks the list too.
    FileList list;
    if (options.filesFrom) {
        list = LoadFileList(*options.filesFrom, options.nullSeparated);
        if (!list.problem.empty()) {
            Tell(reporter, events::Make(Message::FileListUnreadable, *options.filesFrom, list.problem));
            return ended(2);
        }
        batch.fileList = &list;
    } else {
        WarnAboutExpandedPattern(options, files, reporter);
    }
    // Each history is read once per run, whatever number of clips it seals.
    std::optional<seal::SealFinder> seals;
    if (options.AnyLongOption()) {
        if (seal::SealsBuiltIn()) {
            batch.seals = &seals.emplace(files);
        } else {
            Tell(reporter, events::Make(Message::SealsNotBuiltIn));
        }
    }
    // The whole tags file is read, and checked against every clip, before
    // the first clip is touched: a bad row must not leave half a batch set.
    tags::TagsFile tags;
    if (options.tagsFrom) {
        const metaio::Charset charset = options.csvCharset.value_or(metaio::Charset::Utf8);
        if (!tags.Load(*options.tagsFrom, files, charset, reporter.RunEvents())) return ended(2);
        platform::CatchInterrupts();
        if (!tags.Check(SurveyClips(options, batch.fileList, buffer, files), reporter.RunEvents())) return ended(2);
        if (const int signal = platform::InterruptCaught(); signal != 0) {
            Tell(reporter, events::Make(Message::StoppedBeforeFirstClip));
            return ended(128 + signal);
        }
        batch.valuesFor = [&tags](const std::string& fullName) { return tags.ValuesFor(fullName); };
    }
    if (tags.unmatched() > 0) state.tally.Raise(events::ExitLevel::Refused);
    // Opened before any clip is touched: a run that cannot keep its log
    // must not start editing clips it promised to be able to put back.
    std::unique_ptr<undo::UndoLog> undoLog;
    // A report writes no clip; a dry run checks the log as a real run would
    // and leaves it out of the walk, but makes no log.
    if (!options.undoLog.empty() && !options.report) {
        undo::UndoLog::Opened opened = undo::UndoLog::Open(files, options.undoLog, options.LockWait(), !options.dryRun);
        if (!opened.log) {
            Tell(reporter, *opened.problem);
            return ended(2);
        }
        undoLog = std::move(opened.log);
        batch.edit.undo = undoLog.get();
    }
    platform::CatchInterrupts();
    WalkBatch(batch);
    // A pattern that matched nothing did nothing the user asked for.
    if (state.tally.clips == 0) {
        state.tally.Raise(events::ExitLevel::Failed);
        if (options.strict) {
            Tell(reporter, options.filesFrom ? events::Make(Message::FileListNamesNothing, *options.filesFrom)
                                             : events::Make(Message::NoClipMatches, options.fileArgument));
        }
    }
    // A stopped run says so and ends as an interrupted program does, with
    // 128 and the signal's number; the report would be of a run cut short.
    if (const int signal = platform::InterruptCaught(); signal != 0) {
        if (!state.stopTold) Tell(reporter, events::Make(Message::StoppedBetweenFiles));
        if (options.summary) TellSummary(reporter, state.tally);
        return ended(128 + signal);
    }
    // A list's run of one clip is one that lists one file.
    if (state.filesOpened == 1 && state.reportRecord && (!options.filesFrom || state.filesListed == 1)) {
        TellCurrentMetadata(CodecExtHeader(std::span<std::uint8_t>(*state.reportRecord)), reporter.RunEvents());
    }
    // A report writes nothing anyway, so it has nothing to preview.
    if (options.dryRun && !options.report) TellWouldWrite(state, reporter);
    if (options.summary) TellSummary(reporter, state.tally);
    return ended(options.strict ? static_cast<int>(state.tally.level) : 0);
}

}  // namespace

Ended ExecuteHelp(report::Reporter& reporter) {
    TellHelp(reporter.RunEvents());
    return {};
}

Ended ExecuteVersion(report::Reporter& reporter) {
    Tell(reporter, events::Make(Message::Version, SLATEWRIGHT_VERSION));
    return {};
}

Ended ExecuteUndo(const Options& options, report::Reporter& reporter) {
    platform::OsFileSystem files;
    undo::UndoSettings settings;
    settings.lockWait = options.LockWait();
    settings.dryRun = options.dryRun;
    settings.runEvents = &reporter.RunEvents();
    settings.clipEvents = &reporter.ClipEvents();
    settings.watcher = reporter.BeginUndo(options.undo);
    platform::CatchInterrupts();
    const undo::UndoOutcome outcome = undo::UndoFromLog(files, options.undo, settings);
    reporter.UndoDone(outcome);
    const events::RunTally tally = outcome.Tally();
    // Ended as a stopped editing run ends.
    if (const int signal = platform::InterruptCaught(); signal != 0) {
        if (!outcome.stopReported) Tell(reporter, events::Make(Message::StoppedBetweenFiles));
        if (options.summary && !outcome.logUnusable) TellSummary(reporter, tally);
        return {128 + signal, tally};
    }
    if (options.summary && !outcome.logUnusable) TellSummary(reporter, tally);
    return {outcome.ExitValue(options.strict), tally};
}

Ended ExecuteEdit(const Options& options, FileBuffer& buffer, report::Reporter& reporter) {
    return ExecuteBatch(options, buffer, reporter);
}

Ended ExecuteReport(const Options& options, FileBuffer& buffer, report::Reporter& reporter) {
    return ExecuteBatch(options, buffer, reporter);
}

Ended Execute(const Options& options, const Plan& plan, report::Reporter& reporter) {
    std::unique_ptr<FileBuffer> buffer;
    if (plan.needsHeadBuffer) {
        // Without the buffer no file can be read; stopping before anything
        // is touched is the only safe course.
        buffer = FileBuffer::Allocate();
        if (!buffer) {
            Tell(reporter, events::Make(Message::NoHeadBuffer));
            return {};
        }
    }
    switch (plan.kind) {
        case RunKind::Refused:
            Tell(reporter, *plan.refusal);
            return {2, {}};
        case RunKind::Help: return ExecuteHelp(reporter);
        case RunKind::Version: return ExecuteVersion(reporter);
        case RunKind::Undo: return ExecuteUndo(options, reporter);
        case RunKind::Usage: TellUsage(reporter.RunEvents()); return {};
        case RunKind::Edit: return ExecuteEdit(options, *buffer, reporter);
        case RunKind::Report: return ExecuteReport(options, *buffer, reporter);
    }
    return {2, {}};
}

}  // namespace sw

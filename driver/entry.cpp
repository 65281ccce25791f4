#include "driver/entry.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/output.h"
#include "core/version.h"
#include "driver/json_run.h"
#include "driver/long_options.h"
#include "driver/options.h"
#include "driver/tags_from.h"
#include "driver/walker.h"
#include "exthdr/codec_ext_header.h"
#include "metadata/metadata_report.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "undo/undo_log.h"
#include "undo/undo_restore.h"

namespace sw {

namespace {

// An unquoted pattern is expanded by a POSIX shell: the first match becomes
// the file argument and every other match a "tag argument" that sets
// nothing, so those clips would be silently left out.
void WarnAboutExpandedPattern(const RunOptions& options, platform::FileSystem& files) {
    for (const std::string& argument : options.tagArguments) {
        if (argument.empty() || argument[0] == '-' || argument.find('=') != std::string::npos) continue;
        const platform::OpenedFile opened = files.Open(argument, platform::OpenMode::ReadOnly);
        if (!opened.file) continue;
        platform::FileStatus status;
        const bool isFile = opened.file->Status(status) == platform::FileError::None &&
                            status.kind == platform::FileKind::Regular;
        opened.file->Close();
        if (isFile) {
            Print("Warning: %s names a file, but only the first argument names the files to process; "
                  "quote the pattern (e.g. \"*.avi\") so that every match is processed\n",
                  argument.c_str());
            return;
        }
    }
}

void PrintSummary(const RunTally& tally) {
    Print("%u clips: %u written, %u unchanged, %u skipped, %u failed\n", tally.clips, tally.written,
          tally.unchanged, tally.skipped, tally.failed);
}

// Options that each make sense but not together; the first such pair is
// the one reported.
void CheckCombination(LongOptions& options) {
    if (!options.error.empty()) return;
    if (options.csv && options.json) {
        options.error = "options --csv and --json both fill standard output: give one of them\n";
    } else if (options.tagsFrom && options.report) {
        options.error = "option --tags-from sets fields and --report changes nothing: give one of them\n";
    } else if (options.csv && !options.report) {
        options.error = "option --csv needs --report: the export lists what the clips hold\n";
    } else if (!options.undo.empty() && options.report) {
        // Else --undo would write clips on a line that promises to change nothing.
        options.error = "option --undo writes clips back and --report changes nothing: give one of them\n";
    } else if (!options.undo.empty() && options.tagsFrom) {
        options.error = "option --undo puts back what its log holds and --tags-from sets fields: give one of them\n";
    } else if (!options.csvCharset.empty() && !options.tagsFrom) {
        options.error = "option --csv-charset needs --tags-from: it names the tags file's character set\n";
    }
}

// --json is honoured even on a line whose other long options stop the
// run, so that a script reading the objects learns why.
bool WantsJson(const SplitArguments& split, int argc, const char* const* argv) {
    if (split.options.json) return true;
    if (split.options.error.empty()) return false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && std::string_view(argv[i]) == "--json") return true;
    }
    return false;
}

int Run(const SplitArguments& split, CapturedRun* captured) {
    const LongOptions& longOptions = split.options;
    if (!longOptions.error.empty()) {
        Print("%s", longOptions.error.c_str());
        constexpr std::string_view UNKNOWN = "unknown option ";
        if (captured != nullptr && longOptions.error.rfind(UNKNOWN, 0) == 0) {
            captured->SetUnknownOption(longOptions.error.substr(UNKNOWN.size(), longOptions.error.size() - UNKNOWN.size() - 1));
        }
        return 2;
    }
    if (longOptions.help) {
        PrintUsage();
        PrintLongOptionsHelp();
        return 0;
    }
    if (longOptions.version) {
        Print("Slatewright version %s\n", SLATEWRIGHT_VERSION);
        return 0;
    }
    if (!longOptions.undo.empty()) {
        // Arguments beside it would look like a choice of clips, which the
        // log makes alone.
        if (split.rest.size() > 1 || !longOptions.undoLog.empty()) {
            Print("option --undo takes no other arguments: it puts back every clip its log names\n");
            return 2;
        }
        platform::OsFileSystem files;
        undo::UndoSettings settings;
        if (longOptions.lockWait) settings.lockWait = *longOptions.lockWait;
        settings.dryRun = longOptions.dryRun;
        if (captured != nullptr) settings.watcher = captured->UndoRun(longOptions.undo);
        platform::CatchInterrupts();
        const undo::UndoOutcome outcome = undo::UndoFromLog(files, longOptions.undo, settings);
        if (captured != nullptr) captured->UndoDone(outcome);
        // Ended as a stopped editing run ends.
        if (const int signal = platform::InterruptCaught(); signal != 0) {
            if (!outcome.stopReported) Print("Interrupted: stopped between files\n");
            if (longOptions.summary && !outcome.logUnusable) PrintSummary(outcome.Tally());
            return 128 + signal;
        }
        if (longOptions.summary && !outcome.logUnusable) PrintSummary(outcome.Tally());
        return outcome.ExitValue(longOptions.strict);
    }
    std::vector<const char*> rest;
    for (const std::string& argument : split.rest) rest.push_back(argument.c_str());
    const int restCount = static_cast<int>(rest.size());

    // Without the buffer no file can be read; stopping before anything is
    // touched is the only safe course.
    std::unique_ptr<FileBuffer> buffer = FileBuffer::Allocate();
    if (!buffer) {
        Print("Not enough memory for the file buffer\n");
        return 0;
    }
    if (restCount < 2) {
        PrintUsage();
        return 0;
    }
    RunOptions options = ParseCommandLine(restCount, rest.data());
    if (longOptions.recursive) options.recurse = true;
    if (longOptions.lockWait) options.lockWait = *longOptions.lockWait;
    options.report = longOptions.report;
    options.csv = longOptions.csv;
    // A report changes nothing, and a tag argument could only seem to.
    if (options.report && !options.tagArguments.empty()) {
        Print("option --report takes no tag arguments\n");
        return 2;
    }
    options.dryRun = longOptions.dryRun;
    options.anyLongOption = longOptions.any;
    RunState state;
    if (captured != nullptr) captured->Watch(options, state);
    platform::OsFileSystem files;
    WarnAboutExpandedPattern(options, files);
    // The whole tags file is read, and checked against every clip, before
    // the first clip is touched: a bad row must not leave half a batch set.
    TagsFile tags;
    if (longOptions.tagsFrom) {
        const metaio::Charset charset = metaio::CharsetFromName(longOptions.csvCharset).value_or(metaio::Charset::Utf8);
        if (!tags.Load(*longOptions.tagsFrom, files, charset)) return 2;
        platform::CatchInterrupts();
        if (!tags.Check(options, *buffer, files)) return 2;
        if (const int signal = platform::InterruptCaught(); signal != 0) {
            Print("Interrupted: stopped before the first clip\n");
            return 128 + signal;
        }
        options.valuesFor = [&tags](const std::string& fullName) { return tags.ValuesFor(fullName); };
    }
    if (tags.unmatched() > 0) state.Record(ClipOutcome::Unchanged, ExitLevel::Refused);
    // Opened before any clip is touched: a run that cannot keep its log
    // must not start editing clips it promised to be able to put back.
    std::unique_ptr<undo::UndoLog> undoLog;
    // A report writes no clip; a dry run checks the log as a real run would
    // and leaves it out of the walk, but makes no log.
    if (!longOptions.undoLog.empty() && !options.report) {
        undo::UndoLog::Opened opened =
            undo::UndoLog::Open(files, longOptions.undoLog, options.lockWait, !options.dryRun);
        if (!opened.log) {
            Print("%s", opened.message.c_str());
            return 2;
        }
        undoLog = std::move(opened.log);
        state.undo = undoLog.get();
    }
    platform::CatchInterrupts();
    WalkFiles(options, state, *buffer, files);
    // A pattern that matched nothing did nothing the user asked for.
    if (state.tally.clips == 0) state.Record(ClipOutcome::Unchanged, ExitLevel::Failed);
    // A stopped run says so and ends as an interrupted program does, with
    // 128 and the signal's number; the report would be of a run cut short.
    if (const int signal = platform::InterruptCaught(); signal != 0) {
        if (!state.stopReported) Print("Interrupted: stopped between files\n");
        if (longOptions.summary) PrintSummary(state.tally);
        return 128 + signal;
    }
    if (state.reportDue && state.filesOpened == 1 && state.reportHeader) {
        PrintCurrentMetadata(CodecExtHeader(*buffer, *state.reportHeader));
    }
    // A report writes nothing anyway, so it has nothing to preview.
    if (options.dryRun && !options.report) {
        Print("%s", state.dryRunLines.c_str());
        Print("Dry run: %u clips would be written\n", state.tally.written);
    }
    if (longOptions.summary) PrintSummary(state.tally);
    return longOptions.strict ? static_cast<int>(state.tally.level) : 0;
}

}  // namespace

int RunSlatewright(int argc, const char* const* argv) {
    // Long options first: a line that cannot be run must not touch a file.
    SplitArguments split = SplitLongOptions(argc, argv);
    CheckCombination(split.options);
    if (WantsJson(split, argc, argv)) {
        JsonRun json;
        const int exitValue = Run(split, &json);
        json.Finish(exitValue);
        return exitValue;
    }
    if (split.options.csv && split.options.error.empty()) {
        CsvRun csv;
        const int exitValue = Run(split, &csv);
        csv.Finish(exitValue);
        return exitValue;
    }
    return Run(split, nullptr);
}

}  // namespace sw

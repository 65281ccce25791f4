/*
 * Cuts the captured text of a run at clip boundaries and turns it into JSON Lines or CSV. The base
 * class hands out the lines printed since the last cut and writes past the capture. Both runs
 * expect Watch first, then BeginClip and EndClip around a clip, and Finish last. Undo takes
 * another path in the JSON run: UndoRun, BeforeClip and AfterClip around a clip, then UndoDone
 * before Finish. Text printed between clips goes to the run object for JSON and to standard error
 * for CSV.
 */
#include "driver/json_run.h"

#include "driver/clip_report.h"
#include "metaio/csv.h"
#include "platform/platform.h"

namespace sw {

CapturedRun::CapturedRun() : scope_(captured_) {}

std::vector<std::string> CapturedRun::TakeLines() {
    std::vector<std::string> lines = metaio::SplitLines(captured_.text());
    // Clearing makes this a cut: without it the next clip would be given these lines again.
    captured_.clear();
    return lines;
}

// Text printed the ordinary way would land in the capture and turn up as a message at the next
// cut.
void CapturedRun::Write(const std::string& text) { scope_.previous().Write(text); }

void JsonRun::Watch(const RunOptions& options, RunState& state) {
    dryRun_ = options.dryRun;
    state_ = &state;
    CapturedRun::Watch(options, state);
}

void JsonRun::BeginClip(const std::string& fullName) {
    // Whatever came before this clip belongs to the run.
    for (std::string& line : TakeLines()) run_.messages.push_back(std::move(line));
    Forget();
    clipName_ = fullName;
}

void JsonRun::EndClip(FileBuffer* head) {
    metaio::ClipReport clip;
    if (head != nullptr && head->bytesRead > 0) clip = Description(*head, clipName_);
    // Set after the description, whose assignment replaces the whole report; a clip with no head
    // still gets its name and messages.
    clip.file = clipName_;
    clip.messages = TakeLines();
    if (state_ != nullptr) {
        // In a dry run `written` stays false even when the outcome is Written.
        clip.written = !dryRun_ && state_->clipOutcome == ClipOutcome::Written;
        // Copied at each clip because the state is gone when Finish needs the counts.
        tally_ = state_->tally;
        if (!state_->structureVerdict.empty()) {
            clip.structure = {std::string(state_->structureVerdict), std::string(state_->structureReason)};
        }
    }
    if (std::string error = ClipError(clip.messages, clipName_); !error.empty()) clip.error = std::move(error);
    Write(metaio::ClipJsonLine(clip));
}

undo::UndoWatcher* JsonRun::UndoRun(const std::string& logPath) {
    // Must precede UndoDone, which dereferences this optional.
    run_.undoLog = metaio::UndoLogReport{};
    run_.undoLog->file = logPath;
    return this;
}

void JsonRun::BeforeClip(const std::string&) {
    for (std::string& line : TakeLines()) run_.messages.push_back(std::move(line));
}

void JsonRun::AfterClip(const undo::ClipVerdict* verdict) {
    std::vector<std::string> lines = TakeLines();
    if (verdict == nullptr) {
        for (std::string& line : lines) run_.messages.push_back(std::move(line));
        // With no verdict there is no clip object to write, so the lines go to the run's messages.
        return;
    }
    metaio::UndoClipReport clip;
    clip.file = verdict->file;
    clip.verdict = undo::VerdictWord(verdict->verdict);
    if (!verdict->reason.empty()) clip.reason = verdict->reason;
    clip.messages = std::move(lines);
    clip.written = verdict->verdict == undo::Verdict::Restored;
    if (!verdict->error.empty()) clip.error = verdict->error;
    Write(metaio::UndoClipJsonLine(clip));
    run_.undo.push_back({verdict->file, clip.verdict, verdict->message});
}

void JsonRun::UndoDone(const undo::UndoOutcome& outcome) {
    tally_ = outcome.Tally();
    metaio::UndoLogReport& log = *run_.undoLog;
    log.usable = !outcome.logUnusable;
    log.records = outcome.records;
    for (const undo::LogDamage& damage : outcome.damage) log.skipped.push_back({damage.position, damage.length});
    log.warnings = outcome.warnings;
}

void JsonRun::Finish(int exitValue) {
    // The last cut has to come before the run object is written, or these lines would be lost.
    for (std::string& line : TakeLines()) run_.messages.push_back(std::move(line));
    run_.exitValue = exitValue;
    run_.summary = {tally_.clips, tally_.written, tally_.unchanged, tally_.skipped, tally_.failed};
    Write(metaio::RunJsonLine(run_));
}

void CsvRun::Watch(const RunOptions& options, RunState& state) {
    CapturedRun::Watch(options, state);
    // Set before the header, so that the whole export goes out in the same mode.
    platform::UseBinaryStandardOutput();
    Write(metaio::CsvHeaderLine());
}

void CsvRun::ToStandardError(const std::vector<std::string>& lines, std::size_t from) {
    for (std::size_t i = from; i < lines.size(); ++i) {
        StandardError().Write(lines[i]);
        StandardError().Write("\n");
    }
}

void CsvRun::BeginClip(const std::string& fullName) {
    ToStandardError(TakeLines(), 0);
    Forget();
    clipName_ = fullName;
}

void CsvRun::EndClip(FileBuffer* head) {
    const std::vector<std::string> lines = TakeLines();
    // The row says which clip it is: the "opened" block is left out.
    const bool opened = lines.size() >= 2 && lines[0].empty() && lines[1].rfind("opened: ", 0) == 0;
    // Captured lines "", "opened: a.wav", "note" send just "note" to standard error; without the
    // block they all go.
    ToStandardError(lines, opened ? 2 : 0);
    // A clip that could not be read has no row: its cells would say it is empty.
    if (!opened || !ClipError(lines, clipName_).empty()) return;
    std::optional<metaio::ClipFields> fields;
    if (head != nullptr && head->bytesRead > 0) fields = Description(*head, clipName_).record;
    // An opened clip whose head holds no bytes still gets a row, made from its name alone.
    Write(fields ? metaio::CsvRowLine(clipName_, *fields) : metaio::CsvRowLine(clipName_));
    // What the row shows otherwise than it is, beside the export.
    for (const std::string& note : metaio::CsvRowNotes(clipName_, fields ? &*fields : nullptr)) {
        StandardError().Write(note);
    }
}

void CsvRun::Finish(int) { ToStandardError(TakeLines(), 0); }

// Takes the first line starting with "Could not " and adds the following line if that starts with
// the clip's name and a space. "Could not open a.wav" before "a.wav skipped" gives "Could not open
// a.wav; a.wav skipped".
std::string ClipError(const std::vector<std::string>& lines, const std::string& fullName) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("Could not ", 0) != 0) continue;
        std::string error = lines[i];
        if (i + 1 < lines.size() && lines[i + 1].rfind(fullName + " ", 0) == 0) error += "; " + lines[i + 1];
        return error;
    }
    return {};
}

}  // namespace sw

/*
 * Turns what a run tells into JSON lines: one object per clip, written as the clip ends or its
 * undo verdict arrives, and one for the run. Text told outside a clip, and the log of an entry
 * that is no clip, gathers in runText_, while run_ collects the run's facts. Both wait for Finish,
 * which therefore has to come last. In an undo run BeginUndo comes first, then AfterClip as
 * verdicts arrive, then UndoDone.
 */
#include "report/json_reporter.h"

#include <optional>
#include <string>
#include <variant>

#include "core/output.h"
#include "events/clip_log.h"

namespace sw::report {

namespace {

void Write(const std::string& line) { CurrentOutput().Write(line); }

// The words of the event that made a clip skipped, refused or failed, where
// it has any (a refusal may be silent: its reason is the clip's own then).
std::optional<std::string> OutcomeReason(const events::ClipLog& log) {
    const events::Outcome outcome = log.outcome();
    if (outcome != events::Outcome::Skipped && outcome != events::Outcome::Refused &&
        outcome != events::Outcome::Failed) {
        return std::nullopt;
    }
    if (!log.decidedBy()) return std::nullopt;
    // A refusal a script acts on by its kind has a word of its own.
    if (!log.Reason().empty()) return std::string(log.Reason());
    // The deciding event is found by its index in the log's own events. Its trailing newlines are
    // dropped, and a text of nothing but newlines gives no reason.
    std::string text = events::Text(log.events()[*log.decidedBy()]);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

void JsonReporter::Run(const events::Event& event) {
    events::AppendText(runText_, event);
    if (event.args.empty()) return;
    const auto* word = std::get_if<std::string>(&event.args[0]);
    if (word == nullptr) return;
    // The dashes are put on here: a word foo is stored as --foo. A later event of these kinds
    // replaces the word stored before.
    if (event.code == events::Message::UnknownOption) run_.unknownOption = "--" + *word;
    // One-dash words that stop the run before any clip, as typed.
    if (event.code == events::Message::DashLongOption || event.code == events::Message::StrictOptionUnknown ||
        event.code == events::Message::StrictOptionTakenAs) {
        run_.unknownOption = *word;
    }
}

void JsonReporter::EndClip(const ClipRecord& record) {
    if (!record.isClip) {
        runText_ += record.log.Text();
        return;
    }
    metaio::ClipReport clip;
    // Copied before the rest, since the lines below overwrite its file, messages and outcome.
    // Changes, seals and error stay as the description has them where the record brings none.
    if (record.description != nullptr) clip = *record.description;
    clip.file = record.fullName;
    clip.messages = metaio::SplitLines(record.log.Text());
    clip.written = record.log.outcome() == events::Outcome::Written;
    clip.outcome = events::OutcomeName(record.log.outcome());
    clip.outcomeReason = OutcomeReason(record.log);
    if (record.changes != nullptr) clip.changes = *record.changes;
    clip.structure = record.structure;
    if (record.seals != nullptr) clip.seals = metaio::SealReports(*record.seals);
    if (std::string error = record.log.Error(); !error.empty()) clip.error = std::move(error);
    Write(metaio::ClipJsonLine(clip));
}

undo::UndoWatcher* JsonReporter::BeginUndo(const std::string& logPath) {
    run_.undoLog = metaio::UndoLogReport{};
    run_.undoLog->file = logPath;
    return this;
}

void JsonReporter::AfterClip(const undo::ClipVerdict* verdict, const events::ClipLog& told) {
    if (verdict == nullptr) {
        runText_ += told.Text();
        return;
    }
    metaio::UndoClipReport clip;
    clip.file = verdict->file;
    clip.verdict = undo::VerdictWord(verdict->verdict);
    if (!verdict->reason.empty()) clip.reason = verdict->reason;
    clip.messages = metaio::SplitLines(told.Text());
    clip.written = verdict->verdict == undo::Verdict::Restored;
    if (!verdict->error.empty()) clip.error = verdict->error;
    Write(metaio::UndoClipJsonLine(clip));
    // Kept for the run object as well, beside the clip's own line.
    run_.undo.push_back({verdict->file, clip.verdict, verdict->message});
}

void JsonReporter::UndoDone(const undo::UndoOutcome& outcome) {
    // BeginUndo must have run before: it fills undoLog, and dereferencing an empty optional is
    // undefined.
    metaio::UndoLogReport& log = *run_.undoLog;
    log.usable = !outcome.logUnusable;
    log.records = outcome.records;
    for (const undo::LogDamage& damage : outcome.damage) log.skipped.push_back({damage.position, damage.length});
    log.warnings = outcome.warnings;
}

void JsonReporter::Finish(int exitValue, const events::RunTally& tally) {
    run_.messages = metaio::SplitLines(runText_);
    run_.exitValue = exitValue;
    run_.summary = tally;
    Write(metaio::RunJsonLine(run_));
}

}  // namespace sw::report

#include "driver/json_run.h"

#include <string_view>

#include "driver/clip_report.h"
#include "metaio/csv.h"
#include "platform/platform.h"

namespace sw {

namespace {

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

CapturedRun::CapturedRun() : scope_(captured_) {}

std::vector<std::string> CapturedRun::TakeLines() {
    std::vector<std::string> lines = metaio::SplitLines(captured_.text());
    captured_.clear();
    return lines;
}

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
    clip.file = clipName_;
    clip.messages = TakeLines();
    if (state_ != nullptr) {
        clip.written = !dryRun_ && state_->clipOutcome == ClipOutcome::Written;
        tally_ = state_->tally;
        if (!state_->structureVerdict.empty()) {
            clip.structure = {std::string(state_->structureVerdict), std::string(state_->structureReason)};
        }
    }
    if (std::string error = ClipError(clip.messages, clipName_); !error.empty()) clip.error = std::move(error);
    Write(metaio::ClipJsonLine(clip));
}

void JsonRun::Finish(int exitValue) {
    const std::vector<std::string> lines = TakeLines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::optional<metaio::UndoVerdict> verdict;
        if (undoRun_) verdict = UndoVerdictOf(lines[i], i + 1 < lines.size() ? lines[i + 1] : std::string());
        if (!verdict) {
            run_.messages.push_back(lines[i]);
            continue;
        }
        // A write cut short says so on a line of its own.
        if (verdict->message != lines[i]) ++i;
        if (verdict->verdict == "restored") {
            ++tally_.written;
        } else if (verdict->verdict == "failed") {
            ++tally_.failed;
        } else if (verdict->verdict == "would restore" || EndsWith(verdict->message, " is already as it was")) {
            ++tally_.unchanged;
        } else {
            ++tally_.skipped;
        }
        ++tally_.clips;
        run_.undo.push_back(std::move(*verdict));
    }
    run_.exitValue = exitValue;
    run_.summary = {tally_.clips, tally_.written, tally_.unchanged, tally_.skipped, tally_.failed};
    Write(metaio::RunJsonLine(run_));
}

void CsvRun::Watch(const RunOptions& options, RunState& state) {
    CapturedRun::Watch(options, state);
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
    ToStandardError(lines, opened ? 2 : 0);
    // A clip that could not be read has no row: its cells would say it is empty.
    if (!opened || !ClipError(lines, clipName_).empty()) return;
    if (head == nullptr || head->bytesRead == 0) {
        Write(metaio::CsvRowLine(clipName_));
        return;
    }
    const metaio::ClipReport clip = Description(*head, clipName_);
    Write(clip.record ? metaio::CsvRowLine(clip.file, *clip.record) : metaio::CsvRowLine(clip.file));
}

void CsvRun::Finish(int) { ToStandardError(TakeLines(), 0); }

std::optional<metaio::UndoVerdict> UndoVerdictOf(const std::string& line, const std::string& next) {
    const auto verdict = [&](std::string file, const char* kind, std::string message) {
        return metaio::UndoVerdict{std::move(file), kind, std::move(message)};
    };
    for (const std::string_view prefix : {"restored ", "would restore "}) {
        if (line.rfind(prefix, 0) == 0) {
            return verdict(line.substr(prefix.size()), prefix == "restored " ? "restored" : "would restore", line);
        }
    }
    for (const std::string_view end : {" is already as it was", " was changed since it was logged and was left alone"}) {
        if (EndsWith(line, end)) return verdict(line.substr(0, line.size() - end.size()), "left alone", line);
    }
    if (const std::size_t at = line.find(" was left alone ("); at != std::string::npos) {
        return verdict(line.substr(0, at), "left alone", line);
    }
    for (const std::string_view prefix : {"Could not open ", "Could not lock ", "Could not read ", "Could not write "}) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::string name = line.substr(prefix.size());
        const std::size_t reason = name.rfind(" (");
        if (reason == std::string::npos) return std::nullopt;
        name.resize(reason);
        for (const std::string_view purpose : {" for reading", " for writing"}) {
            if (EndsWith(name, purpose)) name.resize(name.size() - purpose.size());
        }
        if (name.rfind("the undo log ", 0) == 0) return std::nullopt;
        std::string message = line;
        if (next.rfind(name + " may be partly restored", 0) == 0) message += "; " + next;
        return verdict(std::move(name), "failed", std::move(message));
    }
    return std::nullopt;
}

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

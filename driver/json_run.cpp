#include "driver/json_run.h"

#include "driver/clip_report.h"

namespace sw {

JsonRun::JsonRun() : scope_(captured_) {}

void JsonRun::Watch(const RunOptions& options, RunState& state) {
    dryRun_ = options.dryRun;
    state_ = &state;
    state.watcher = this;
}

std::vector<std::string> JsonRun::TakeLines() {
    std::vector<std::string> lines = metaio::SplitLines(captured_.text());
    captured_.clear();
    return lines;
}

void JsonRun::Write(const std::string& line) { scope_.previous().Write(line); }

void JsonRun::BeginClip(const std::string& fullName) {
    // Whatever came before this clip belongs to the run.
    for (std::string& line : TakeLines()) run_.messages.push_back(std::move(line));
    clipName_ = fullName;
}

void JsonRun::EndClip(FileBuffer* head) {
    metaio::ClipReport clip;
    if (head != nullptr && head->bytesRead > 0) clip = DescribeClip(*head, clipName_);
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
    for (std::string& line : TakeLines()) run_.messages.push_back(std::move(line));
    run_.exitValue = exitValue;
    run_.summary = {tally_.clips, tally_.written, tally_.unchanged, tally_.skipped, tally_.failed};
    Write(metaio::RunJsonLine(run_));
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

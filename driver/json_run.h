#pragma once
// --json: everything the run prints is kept instead of shown, cut where
// each clip's part begins and ends, and written to standard output as one
// JSON object per clip and, last, one for the run (doc/json-schema.md).
#include <string>
#include <vector>

#include "core/output.h"
#include "core/run_types.h"
#include "metaio/clip_json.h"

namespace sw {

class JsonRun final : public ClipWatcher {
public:
    JsonRun();
    JsonRun(const JsonRun&) = delete;
    JsonRun& operator=(const JsonRun&) = delete;

    // The run whose counts the last object gives.
    void Watch(const RunOptions& options, RunState& state);
    void BeginClip(const std::string& fullName) override;
    void EndClip(FileBuffer* head) override;

    // For the run object: the unknown --word that stopped the run.
    void SetUnknownOption(std::string option) { run_.unknownOption = std::move(option); }
    // Writes the run object.
    void Finish(int exitValue);

private:
    // What was printed since the last cut, as lines.
    std::vector<std::string> TakeLines();
    void Write(const std::string& line);

    CapturedOutput captured_;
    ScopedOutput scope_;
    // Only while the run lasts: Finish comes after its state is gone.
    RunState* state_ = nullptr;
    bool dryRun_ = false;  // counts a clip it would write as written, yet writes none
    RunTally tally_;
    std::string clipName_;
    metaio::RunReport run_;
};

// The message that says why a clip was not opened, locked, read or
// written, with the line after it that says what became of the clip;
// empty when there is none.
std::string ClipError(const std::vector<std::string>& lines, const std::string& fullName);

}  // namespace sw

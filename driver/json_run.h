#pragma once
// --json: everything the run prints is kept instead of shown, cut where
// each clip's part begins and ends, and written to standard output as one
// JSON object per clip and, last, one for the run (doc/json-schema.md).
#include <string>
#include <vector>

#include "core/output.h"
#include "driver/run_state.h"
#include "driver/clip_report.h"
#include "metaio/clip_json.h"
#include "undo/undo_restore.h"

namespace sw {

// A run whose standard output is for a program to read (--json, --csv):
// what the run prints is kept instead of shown, and cut where each clip's
// part begins and ends.
class CapturedRun : public ClipWatcher, public DescriptionKeeper {
public:
    CapturedRun();
    CapturedRun(const CapturedRun&) = delete;
    CapturedRun& operator=(const CapturedRun&) = delete;

    // The run starts walking with this state.
    virtual void Watch(const RunOptions&, RunState& state) { state.watcher = this; }
    // The unknown --word that stopped the run.
    virtual void SetUnknownOption(std::string) {}
    // The run puts back the clips of the undo log `logPath`: the watcher
    // that cuts the clips' parts, or null.
    virtual undo::UndoWatcher* UndoRun(const std::string&) { return nullptr; }
    virtual void UndoDone(const undo::UndoOutcome&) {}
    virtual void Finish(int exitValue) = 0;

protected:
    // What was printed since the last cut, as lines.
    std::vector<std::string> TakeLines();
    // To the process's standard output, past the capture.
    void Write(const std::string& text);

private:
    CapturedOutput captured_;
    ScopedOutput scope_;
};

class JsonRun final : public CapturedRun, private undo::UndoWatcher {
public:
    // The run whose counts the last object gives.
    void Watch(const RunOptions& options, RunState& state) override;
    void BeginClip(const std::string& fullName) override;
    void EndClip(FileBuffer* head) override;
    void SetUnknownOption(std::string option) override { run_.unknownOption = std::move(option); }
    undo::UndoWatcher* UndoRun(const std::string& logPath) override;
    void UndoDone(const undo::UndoOutcome& outcome) override;
    // Writes the run object.
    void Finish(int exitValue) override;

private:
    void BeforeClip(const std::string& fullName) override;
    void AfterClip(const undo::ClipVerdict* verdict, const events::ClipLog& told) override;

    // Only while the run lasts: Finish comes after its state is gone.
    RunState* state_ = nullptr;
    bool dryRun_ = false;
    events::RunTally tally_;
    std::string clipName_;
    metaio::RunReport run_;
};

// --report --csv: the header row, then one row per clip whose head was
// read; every other line goes to standard error, so that the export can be
// sent to a file and the problems still be seen.
class CsvRun final : public CapturedRun {
public:
    void Watch(const RunOptions& options, RunState& state) override;
    void BeginClip(const std::string& fullName) override;
    void EndClip(FileBuffer* head) override;
    void Finish(int exitValue) override;

private:
    void ToStandardError(const std::vector<std::string>& lines, std::size_t from);

    std::string clipName_;
};

// The message that says why a clip was not opened, locked, read or
// written, with the line after it that says what became of the clip;
// empty when there is none.
std::string ClipError(const std::vector<std::string>& lines, const std::string& fullName);

}  // namespace sw

#pragma once
// --json: one JSON object per clip and, last, one for the run
// (doc/json-schema.md), made of the events and facts the run tells; a
// clip's `messages` are its events in the text's words.
#include <string>

#include "metaio/clip_json.h"
#include "report/reporter.h"

namespace sw::report {

class JsonReporter final : public Reporter, private undo::UndoWatcher {
public:
    bool WantsDescriptions() const override { return true; }
    void EndClip(const ClipRecord& clip) override;
    undo::UndoWatcher* BeginUndo(const std::string& logPath) override;
    void UndoDone(const undo::UndoOutcome& outcome) override;
    // Writes the run object.
    void Finish(int exitValue, const events::RunTally& tally) override;

protected:
    void Run(const events::Event& event) override;

private:
    void AfterClip(const undo::ClipVerdict* verdict, const events::ClipLog& told) override;

    // What was told outside any clip, as the text has it.
    std::string runText_;
    metaio::RunReport run_;
};

}  // namespace sw::report

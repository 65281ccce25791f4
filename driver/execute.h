#pragma once
// One way to carry out each kind of run a validated command line asks for.
#include "core/file_buffer.h"
#include "driver/options.h"
#include "events/tally.h"
#include "report/reporter.h"

namespace sw {

struct Ended {
    int exitValue = 0;
    events::RunTally tally;
};

Ended ExecuteHelp(report::Reporter& reporter);
Ended ExecuteVersion(report::Reporter& reporter);
// Puts back what the log --undo names holds.
Ended ExecuteUndo(const Options& options, report::Reporter& reporter);
// Walks the clips the command line names: edits each, or for --report
// shows what each holds; `buffer` holds each clip's head in turn.
Ended ExecuteEdit(const Options& options, FileBuffer& buffer, report::Reporter& reporter);
Ended ExecuteReport(const Options& options, FileBuffer& buffer, report::Reporter& reporter);

// The plan's run, with its refusal told where it has one.
Ended Execute(const Options& options, const Plan& plan, report::Reporter& reporter);

}  // namespace sw

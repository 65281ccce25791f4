#pragma once
// --report --csv: the header row, then one row per clip whose head was
// read; every message goes to standard error, so that the export can be
// sent to a file and the problems still be seen.
#include "core/output.h"
#include "report/reporter.h"

namespace sw::report {

class CsvReporter final : public Reporter {
public:
    // `messages`: where every line but the rows goes.
    explicit CsvReporter(OutputSink& messages = StandardError()) : messages_(messages) {}
    bool WantsDescriptions() const override { return true; }
    void BeginBatch() override;
    void EndClip(const ClipRecord& clip) override;

protected:
    void Run(const events::Event& event) override;

private:
    OutputSink& messages_;
};

}  // namespace sw::report

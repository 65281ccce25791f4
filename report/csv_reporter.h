#pragma once
// --report --csv: the header row, then one row per clip whose head was
// read; every message goes to standard error, so that the export can be
// sent to a file and the problems still be seen.
#include "report/reporter.h"

namespace sw::report {

class CsvReporter final : public Reporter {
public:
    bool WantsDescriptions() const override { return true; }
    void BeginBatch() override;
    void EndClip(const ClipRecord& clip) override;

protected:
    void Run(const events::Event& event) override;
};

}  // namespace sw::report

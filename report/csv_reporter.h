#pragma once
// --report --csv: the header row, then one row per clip whose head was
// read; every message goes to standard error, so that the export can be
// sent to a file and the problems still be seen.
#include "core/output.h"
#include "metaio/csv.h"
#include "report/reporter.h"

namespace sw::report {

class CsvReporter final : public Reporter {
public:
    // `messages`: where every line but the rows goes.
    explicit CsvReporter(OutputSink& messages = StandardError(), metaio::CsvLayout layout = {},
                         metaio::CsvNames names = metaio::CsvNames::AsReached)
        : messages_(messages), layout_(layout), names_(names) {}
    bool WantsDescriptions() const override { return true; }
    void BeginBatch() override;
    void EndClip(const ClipRecord& clip) override;

protected:
    void Run(const events::Event& event) override;

private:
    OutputSink& messages_;
    metaio::CsvLayout layout_;
    metaio::CsvNames names_;
};

}  // namespace sw::report

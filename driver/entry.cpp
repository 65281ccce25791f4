#include "driver/entry.h"

#include <memory>

#include "core/output.h"
#include "driver/execute.h"
#include "driver/options.h"
#include "platform/file.h"
#include "report/csv_reporter.h"
#include "report/json_reporter.h"
#include "report/reporter.h"

namespace sw {

namespace {

std::unique_ptr<report::Reporter> ReporterFor(const Options& options, const Plan& plan) {
    // --json is honoured even on a line whose other long options stop the
    // run, so that a script reading the objects learns why.
    if (options.json || (plan.longOptionsRefused && options.jsonNamed)) return std::make_unique<report::JsonReporter>();
    if (options.csv && !plan.longOptionsRefused) {
        return std::make_unique<report::CsvReporter>(StandardError(), options.CsvLayoutAsked(),
                                                     options.csvNames.value_or(metaio::CsvNames::AsReached));
    }
    return std::make_unique<report::TextReporter>();
}

}  // namespace

int RunSlatewright(int argc, const char* const* argv) {
    // Parsed and checked whole first: a line that cannot be run must not
    // touch a file.
    const Options options = ParseCommandLine(argc, argv);
    platform::OsFileSystem files;
    const Plan plan = Validate(options, LookAtFileArgument(options, files));
    const std::unique_ptr<report::Reporter> reporter = ReporterFor(options, plan);
    const Ended ended = Execute(options, plan, *reporter);
    reporter->Finish(ended.exitValue, ended.tally);
    return ended.exitValue;
}

}  // namespace sw

// The reporters made of a run's events and facts: each clip's part as the
// text prints it, as its JSON object and as its CSV row, whether its
// events came as they happened or were kept and told later.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/output.h"
#include "events/clip_log.h"
#include "events/event.h"
#include "metaio/clip_json.h"
#include "metaio/csv.h"
#include "report/csv_reporter.h"
#include "report/json_reporter.h"
#include "report/reporter.h"

namespace sw::report {
namespace {

using events::Make;
using events::Message;

const std::string kClip = "/clips/a.avi";

// A clip's events as a failed write tells them, a silent one among them.
std::vector<events::Event> FailedWrite() {
    return {Make(Message::Opened, kClip), Make(Message::MetadataAdded), Make(Message::TagValueRefused),
            Make(Message::WriteFailed, kClip, "disk full."), Make(Message::LeftUnchanged, kClip)};
}

std::vector<events::Event> Written() {
    return {Make(Message::Opened, kClip), Make(Message::MetadataAdded), Make(Message::Written)};
}

// What a reporter writes to standard output (and to its other stream) for
// a run: a line of its own, then the clip, then another line.
struct Said {
    std::string out;
    std::string messages;
};

using MakeReporter = std::function<std::unique_ptr<Reporter>(OutputSink& messages)>;

// The clip's events are told as they come, or kept and replayed at its end.
Said Report(const MakeReporter& make, const std::vector<events::Event>& told, bool live,
            const metaio::ClipReport* description = nullptr) {
    CapturedOutput messages;
    OutputCapture capture;
    std::unique_ptr<Reporter> reporter = make(messages);
    reporter->BeginBatch();
    reporter->RunEvents().Tell(Make(Message::PatternExpanded, "b.avi"));
    events::ClipLog log(live ? &reporter->ClipEvents() : nullptr);
    for (const events::Event& event : told) log.Tell(event);
    const ClipRecord clip{kClip, log, true, description, metaio::StructureCheckReport{"sound", ""}};
    if (live) {
        reporter->EndClip(clip);
    } else {
        Replay(*reporter, clip);
    }
    reporter->RunEvents().Tell(Make(Message::DryRunCount, 1u));
    events::RunTally tally;
    tally.Count(log.outcome());
    reporter->Finish(0, tally);
    return {capture.text(), messages.text()};
}

const MakeReporter kText = [](OutputSink&) { return std::make_unique<TextReporter>(); };
const MakeReporter kJson = [](OutputSink&) { return std::make_unique<JsonReporter>(); };
const MakeReporter kCsv = [](OutputSink& messages) { return std::make_unique<CsvReporter>(messages); };

TEST(Reporters, AClipToldLaterIsReportedAsOneToldAsItHappened) {
    metaio::ClipReport description;
    description.file = kClip;
    description.codec = true;
    for (const auto& [name, make] : {std::pair{"text", kText}, std::pair{"json", kJson}, std::pair{"csv", kCsv}}) {
        for (const std::vector<events::Event>& told : {FailedWrite(), Written()}) {
            SCOPED_TRACE(name);
            const Said live = Report(make, told, true, &description);
            const Said later = Report(make, told, false, &description);
            EXPECT_EQ(later.out, live.out);
            EXPECT_EQ(later.messages, live.messages);
        }
    }
    // The text is every event's, in the order told.
    EXPECT_EQ(Report(kText, FailedWrite(), false).out,
              "Warning: b.avi names a file, but only the first argument names the files to process; quote the pattern "
              "(e.g. \"*.avi\") so that every match is processed\n\nopened: /clips/a.avi\nAdded metadata\n"
              "Could not write /clips/a.avi (disk full.)\n/clips/a.avi was left unchanged\n"
              "Dry run: 1 clips would be written\n");
}

std::vector<nlohmann::json> Objects(const std::string& lines) {
    std::vector<nlohmann::json> objects;
    for (const std::string& line : metaio::SplitLines(lines)) objects.push_back(nlohmann::json::parse(line));
    return objects;
}

// A clip's error is its first "Could not" line with the line after it that
// says what became of the clip; only a clip written counts as written.
TEST(JsonReporter, AClipsObjectIsMadeOfItsEventsAndTheRunsOfTheRest) {
    const std::vector<nlohmann::json> failed = Objects(Report(kJson, FailedWrite(), true).out);
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0]["file"], kClip);
    EXPECT_EQ(failed[0]["messages"], nlohmann::json({"", "opened: /clips/a.avi", "Added metadata",
                                                     "Could not write /clips/a.avi (disk full.)",
                                                     "/clips/a.avi was left unchanged"}));
    EXPECT_EQ(failed[0]["error"], "Could not write /clips/a.avi (disk full.); /clips/a.avi was left unchanged");
    EXPECT_EQ(failed[0]["written"], false);
    EXPECT_EQ(failed[0]["structure"]["verdict"], "sound");
    EXPECT_EQ(failed[1]["summary"]["failed"], 1);
    ASSERT_EQ(failed[1]["messages"].size(), 2u);
    EXPECT_EQ(failed[1]["messages"][1], "Dry run: 1 clips would be written");

    const std::vector<nlohmann::json> written = Objects(Report(kJson, Written(), true).out);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0]["error"], nullptr);
    EXPECT_EQ(written[0]["written"], true);

    // The line after the error that is about something else stays out of it.
    const std::vector<nlohmann::json> undoLog = Objects(
        Report(kJson,
               {Make(Message::UndoLogNotWritten, "u.log", "disk full."),
                Make(Message::WriteFailed, kClip, "its undo record could not be kept."),
                Make(Message::LeftUnchanged, kClip)},
               true)
            .out);
    EXPECT_EQ(undoLog[0]["error"], "Could not write the undo log u.log (disk full.)");
}

// The row says which clip it is, so its "opened" line is left out of the
// messages; a clip with an error has no row.
TEST(CsvReporter, ARowForEachClipReadAndEveryOtherLineToTheMessages) {
    metaio::ClipReport description;
    description.file = kClip;
    const Said written = Report(kCsv, Written(), true, &description);
    EXPECT_EQ(written.out, metaio::CsvHeaderLine() + metaio::CsvRowLine(kClip));
    EXPECT_EQ(written.messages.find("opened"), std::string::npos) << written.messages;
    EXPECT_NE(written.messages.find("Added metadata\n"), std::string::npos) << written.messages;
    EXPECT_EQ(written.messages.rfind("Warning: b.avi names a file", 0), 0u) << written.messages;

    const Said failed = Report(kCsv, FailedWrite(), true, &description);
    EXPECT_EQ(failed.out, metaio::CsvHeaderLine());
    EXPECT_NE(failed.messages.find("Could not write /clips/a.avi (disk full.)\n"), std::string::npos);
}

}  // namespace
}  // namespace sw::report

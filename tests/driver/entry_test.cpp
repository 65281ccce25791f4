#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/output.h"
#include "driver/entry.h"
#include "driver/options.h"
#include "events/event.h"
#include "tests/support/temp_tree.h"
#include "tools/avi_builder.h"

namespace sw {
namespace {

class EntryTest : public testing_support::TempTree {
protected:
    int Run(std::vector<const char*> args, std::string& output) {
        args.insert(args.begin(), "slatewright");
        OutputCapture capture;
        int result = RunSlatewright(static_cast<int>(args.size()), args.data());
        output = Tidy(capture.text());
        return result;
    }
};

TEST_F(EntryTest, NoFileArgumentPrintsTheUsageOnly) {
    std::string usage;
    {
        OutputCapture capture;
        TellUsage(events::DefaultPrinter());
        usage = capture.text();
    }
    std::string output;
    EXPECT_EQ(Run({}, output), 0);
    EXPECT_EQ(output, usage);
}

TEST_F(EntryTest, EveryRunEndsWithZero) {
    Touch("clips/a.avi");
    Touch("clips/b.txt");
    struct Case {
        std::vector<const char*> args;
        std::string output;
    };
    const Case cases[] = {
        {{"clips/*.avi", "-r", "TAKE=3"}, "\nopened: ~/clips/a.avi\n"},
        {{"nosuch/*.avi"}, "Could not enter directory nosuch/\n"},
        {{"*.mov", "-r"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // A case must not depend on the directory an earlier run ended in.
        std::filesystem::current_path(root_);
        std::string output;
        EXPECT_EQ(Run(c.args, output), 0);
        EXPECT_EQ(output, c.output);
    }
}

TEST_F(EntryTest, ReportFollowsARunThatOpenedExactlyOneFile) {
    // An up-to-date record and no tag arguments: each file asks for the report.
    const avi::Bytes clip = avi::BuildClip(avi::ClipLayout{}).bytes;
    Touch("one/a.avi", std::string(clip.begin(), clip.end()));
    Touch("two/a.avi", std::string(clip.begin(), clip.end()));
    Touch("two/b.avi", std::string(clip.begin(), clip.end()));
    Touch("two/empty.avi");
    struct Case {
        std::vector<const char*> args;
        bool report;
    };
    // One opened file is needed but not enough: a tag argument rules the report out, and so does
    // the empty file that "two/e*.avi" matches alone.
    const Case cases[] = {
        {{"one/a.avi"}, true},
        {{"one/a.avi", "TAKE=3"}, false},
        {{"two/*.avi"}, false},
        {{"two/e*.avi"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::filesystem::current_path(root_);
        std::string output;
        EXPECT_EQ(Run(c.args, output), 0);
        EXPECT_EQ(output.find("Current Metadata") != std::string::npos, c.report) << output;
    }
}

}  // namespace
}  // namespace sw

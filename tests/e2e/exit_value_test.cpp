// The exit value is 0 whatever a run meets: every problem is told on
// standard output and the run goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

using ExitValue = E2eTest;

TEST_F(ExitValue, IsZeroWhenARunMeetsNothingToDo) {
    Put("clips/empty.avi", {});
    Put("clips/cut.avi", {'R', 'I', 'F', 'F'});
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"nosuch/*.avi"}, "Could not enter directory nosuch/\n"},
        {{"*.mov", "-r"}, ""},
        {{"clips/empty.avi", "NOPE=1"}, Opened(dir_ / "clips", "empty.avi")},
        {{"clips/cut.avi", "-l"}, Opened(dir_ / "clips", "cut.avi")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ToolRun run = Run(c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.exitValue, 0);
    }
}

}  // namespace
}  // namespace sw::e2e

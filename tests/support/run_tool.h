#pragma once
// The built program run as a user runs it: in a directory of its own, with
// real files, its whole standard output and its exit value captured. The
// Windows build runs the same tests under Wine when SLATEWRIGHT_TEST_EXE
// names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tools/avi_builder.h"

namespace sw::e2e {

namespace fs = std::filesystem;
using testing_support::Backdate;
using testing_support::Difference;
using testing_support::HeaderEvery16Bytes;
using testing_support::ReadFile;
using testing_support::WriteFile;

struct ToolRun {
    std::string out;     // standard output, with "\n" line ends
    std::string err;     // standard error, where the run was started to keep it
    int exitValue = -1;  // -1 when the program did not end by itself
    long peakKiB = 0;    // the program's peak resident memory, as the system counts it
};

// True when the program under test is a Windows executable run under Wine.
bool UnderWine();

// Runs the program in `workingDir` with exactly these arguments; no shell
// sees them.
ToolRun RunTool(const fs::path& workingDir, const std::vector<std::string>& args);
// The same with `input` (up to a pipe's buffer, 64 KiB) on its standard
// input, through a pipe, as a shell pipeline hands it over.
ToolRun RunToolWithInput(const fs::path& workingDir, const std::vector<std::string>& args, const std::string& input);

// A run started in the background; its output goes to a file until it is
// finished, so that several runs at once never wait on each other's pipes.
struct StartedTool {
    int pid = -1;
    fs::path output;
    fs::path errors;
};
// Standard error goes to `errors` where one is named, else where the
// test's own goes.
StartedTool StartTool(const fs::path& workingDir, const std::vector<std::string>& args, const fs::path& output,
                      const fs::path& errors = {});
// Waits for the run to end.
ToolRun FinishTool(const StartedTool& started);

// The name the program prints for `name` in the directory `dir`: the
// platform's form of the directory, its separator, the name.
std::string ExpectedFullName(const fs::path& dir, const std::string& name);
// The block every opened file's messages begin with.
std::string Opened(const fs::path& dir, const std::string& name);

// The output cut into the blocks that begin with an "opened" line; text
// before the first one is a block of its own. Sorted, for comparing runs
// whose file order is the platform's.
std::vector<std::string> SortedBlocks(const std::string& out);

// A fresh directory under the system's temporary directory per test,
// removed afterwards.
class E2eTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes `bytes` to dir_/relative, creating the directories on the way.
    fs::path Put(const std::string& relative, const avi::Bytes& bytes) const;
    ToolRun Run(const std::vector<std::string>& args) const { return RunTool(dir_, args); }
    ToolRun RunWithInput(const std::vector<std::string>& args, const std::string& input) const {
        return RunToolWithInput(dir_, args, input);
    }

    fs::path dir_;
};

}  // namespace sw::e2e

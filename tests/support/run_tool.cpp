/*
 * Runs the program under test as a child process and collects its output, exit value and peak
 * memory. A foreground run goes through RunPiped, which reads a pipe to its end before it waits; a
 * background run is split into StartTool, which sends the output to files, and FinishTool, which
 * waits and then reads them. Both build their command line with Command and reap the child with
 * ExitValue. The fixture at the end gives each test a directory to run in.
 */
#include "tests/support/run_tool.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "tests/support/built_tool.h"
#include "tests/support/child_run.h"

namespace sw::e2e {

namespace {

// SLATEWRIGHT_TEST_EXE overrides the program built with the tests.
std::string Program() {
    // A variable that is set but empty counts as not set.
    const char* chosen = std::getenv("SLATEWRIGHT_TEST_EXE");
    return chosen != nullptr && *chosen != '\0' ? chosen : testing_support::BuiltTool();
}

// A Windows executable begins with "MZ", whatever it is called.
bool IsWindowsExecutable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    // A file that is missing or shorter than two bytes fails the read and counts as not Windows.
    return in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

std::string WithoutCarriageReturns(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a "\r" directly before "\n" goes, so "a\r\nb\rc" becomes "a\nb\rc" and a lone "\r"
        // the program printed still shows in a comparison.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

}  // namespace

bool UnderWine() {
    // Decided at the first call and kept, whereas Command asks Program() again for each run; the
    // environment variable must therefore not change during the test process.
    static const bool wine = IsWindowsExecutable(Program());
    return wine;
}

namespace {

std::vector<std::string> Command(const std::vector<std::string>& args) {
    std::vector<std::string> command;
    if (UnderWine()) {
        command = {"/bin/sh", SLATEWRIGHT_SOURCE_DIR "/tools/run_under_wine.sh", Program()};
    } else {
        command = {Program()};
    }
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// Reaps the child, so it can be called once per pid. A child ended by a signal gives -1, not an
// exit value.
int ExitValue(int pid, long* peakKiB = nullptr) {
    int status = 0;
    struct rusage usage {};
    // A signal can interrupt the wait; without the retry, status would still be 0 and read as a
    // successful exit.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (peakKiB != nullptr) *peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

StartedTool StartTool(const fs::path& workingDir, const std::vector<std::string>& args, const fs::path& output,
                      const fs::path& errors) {
    std::vector<std::string> command = Command(args);
    std::vector<char*> argv;
    // The pointers lead into the strings of command, which must stay alive and unchanged until the
    // exec. The null after them is how execv finds the end.
    for (std::string& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Converted before the fork, so that the child makes only system calls and allocates nothing.
    const std::string directory = workingDir.string();
    const std::string outputName = output.string();
    const std::string errorName = errors.string();
    std::fflush(stdout);
    StartedTool started;
    started.output = output;
    started.errors = errors;
    started.pid = ::fork();
    if (started.pid < 0) {
        ADD_FAILURE() << "fork failed";
    } else if (started.pid == 0) {
        // Opened before the chdir below, so a relative output name is resolved from the test's
        // current directory and not from workingDir.
        const int out = ::open(outputName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 stands for a failed setup and 127 for a failed exec, as shells use them.
        if (out < 0) ::_exit(126);
        ::dup2(out, STDOUT_FILENO);
        if (!errorName.empty()) {
            const int err = ::open(errorName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0) ::_exit(126);
            ::dup2(err, STDERR_FILENO);
        }
        // Standard input ends at once, so a background run cannot sit waiting for the terminal.
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (nothing >= 0) ::dup2(nothing, STDIN_FILENO);
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return started;
}

ToolRun FinishTool(const StartedTool& started) {
    ToolRun run;
    // A run that never started keeps exit value -1 and empty output. The check also keeps -1 away
    // from wait4, which would take it to mean any child.
    if (started.pid <= 0) return run;
    // Waiting comes first: only after the program has ended are its output files complete.
    run.exitValue = ExitValue(started.pid, &run.peakKiB);
    const avi::Bytes text = ReadFile(started.output);
    run.out.assign(text.begin(), text.end());
    if (!started.errors.empty()) {
        const avi::Bytes errors = ReadFile(started.errors);
        run.err.assign(errors.begin(), errors.end());
    }
    if (UnderWine()) {
        run.out = WithoutCarriageReturns(run.out);
        run.err = WithoutCarriageReturns(run.err);
    }
    return run;
}

namespace {

// `input` null: standard input reads nothing (/dev/null).
ToolRun RunPiped(const fs::path& workingDir, const std::vector<std::string>& args, const std::string* input) {
    std::vector<std::string> command = Command(args);
    // Everything the child needs is made before the fork.
    std::vector<char*> argv;
    for (std::string& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string directory = workingDir.string();

    ToolRun run;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return run;
    }
    int inputEnds[2] = {-1, -1};
    if (input != nullptr && ::pipe(inputEnds) != 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        ADD_FAILURE() << "pipe failed";
        return run;
    }
    if (input != nullptr) {
        // Written whole before the child starts, within the pipe's buffer:
        // the write waits for nobody, and a child that never reads it
        // cannot make it fail.
        EXPECT_LE(input->size(), 65536u);
        for (std::size_t done = 0; done < input->size();) {
            const ssize_t wrote = ::write(inputEnds[1], input->data() + done, input->size() - done);
            if (wrote <= 0 && errno != EINTR) break;
            if (wrote > 0) done += static_cast<std::size_t>(wrote);
        }
        ::close(inputEnds[1]);
        // With the writing end closed before the fork, the child meets the end of input right
        // after the text. The -1 keeps the cleanup after a failed fork from closing it twice.
        inputEnds[1] = -1;
    }
    std::fflush(stdout);  // else the child would repeat what is still buffered
    const pid_t child = ::fork();
    if (child < 0) {
        for (const int end : {pipeEnds[0], pipeEnds[1], inputEnds[0], inputEnds[1]}) {
            if (end >= 0) ::close(end);
        }
        ADD_FAILURE() << "fork failed";
        return run;
    }
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        if (input != nullptr) {
            ::dup2(inputEnds[0], STDIN_FILENO);
            ::close(inputEnds[0]);
        } else {
            const int nothing = ::open("/dev/null", O_RDONLY);
            if (nothing >= 0) ::dup2(nothing, STDIN_FILENO);
        }
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    if (input != nullptr) ::close(inputEnds[0]);
    // The parent's copy of the writing end is closed by now, else the read would never see an end.
    // Reading comes before the wait because a child that fills the pipe blocks until someone
    // empties it.
    testing_support::ReadToEnd(pipeEnds[0], run.out);
    ::close(pipeEnds[0]);
    run.exitValue = ExitValue(child, &run.peakKiB);
    // The Windows C runtime writes "\r\n" to a text-mode stdout.
    if (UnderWine()) run.out = WithoutCarriageReturns(run.out);
    return run;
}

}  // namespace

ToolRun RunTool(const fs::path& workingDir, const std::vector<std::string>& args) {
    return RunPiped(workingDir, args, nullptr);
}

ToolRun RunToolWithInput(const fs::path& workingDir, const std::vector<std::string>& args, const std::string& input) {
    return RunPiped(workingDir, args, &input);
}

std::string ExpectedFullName(const fs::path& dir, const std::string& name) {
    if (!UnderWine()) return dir.string() + "/" + name;
    // Wine shows the Unix root as drive Z:.
    std::string windows = "Z:" + dir.string();
    // Directory "/tmp/x" and name "a.avi" give "Z:\tmp\x\a.avi". Only the directory is converted;
    // the name is appended as given.
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows + "\\" + name;
}

std::string Opened(const fs::path& dir, const std::string& name) {
    return "\nopened: " + ExpectedFullName(dir, name) + "\n";
}

std::vector<std::string> SortedBlocks(const std::string& out) {
    static const std::string start = "\nopened: ";
    std::vector<std::string> blocks;
    std::size_t from = 0;
    while (from < out.size()) {
        // Searching from one past the block's start skips the marker that opens it. "hi\nopened:
        // a\n\nopened: b\n" is cut into "hi", "\nopened: a\n" and "\nopened: b\n"; empty output
        // gives no blocks.
        std::size_t next = out.find(start, from + 1);
        if (next == std::string::npos) next = out.size();
        blocks.push_back(out.substr(from, next - from));
        from = next;
    }
    std::sort(blocks.begin(), blocks.end());
    return blocks;
}

void E2eTest::SetUp() {
    const fs::path base = fs::temp_directory_path() / ("sw_e2e_" + std::to_string(std::random_device{}()));
    // Has to exist before canonical, which resolves symbolic links and throws for a missing path.
    fs::create_directories(base);
    // The program prints the directory as the system reports it.
    dir_ = fs::canonical(base);
}

void E2eTest::TearDown() {
    std::error_code ignored;
    // The error_code form does not throw, so a failed removal does not fail the test.
    fs::remove_all(dir_, ignored);
}

fs::path E2eTest::Put(const std::string& relative, const avi::Bytes& bytes) const {
    // The name must not begin with "/", since joining an absolute path would drop dir_.
    const fs::path path = dir_ / relative;
    fs::create_directories(path.parent_path());
    WriteFile(path, bytes);
    return path;
}

}  // namespace sw::e2e

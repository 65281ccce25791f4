// Every command line the README's Usage sections and --help show works as
// shown, read strictly: each runs with --strict on clips made for it and
// ends with 0.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

// One command of a shell line: its words, quotes taken off, and the file
// its standard output goes to.
struct Command {
    std::vector<std::string> words;
    std::string output;
};

// The commands of a line that begin with "slatewright", split at the
// operators a POSIX shell splits them at (|, ||, &&, >) and cut at a
// comment.
std::vector<Command> ToolCommands(const std::string& line) {
    std::vector<Command> commands(1);
    bool redirect = false;
    std::string word;
    bool inWord = false;
    const auto endWord = [&] {
        if (!inWord) return;
        if (redirect) {
            commands.back().output = word;
            redirect = false;
        } else {
            commands.back().words.push_back(word);
        }
        word.clear();
        inWord = false;
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\'' || c == '"') {
            const std::size_t end = line.find(c, i + 1);
            word += line.substr(i + 1, end - i - 1);
            inWord = true;
            i = end;
        } else if (c == ' ') {
            endWord();
        } else if (c == '#' && !inWord) {
            break;
        } else if (c == '|' || c == '&') {
            endWord();
            if (i + 1 < line.size() && line[i + 1] == c) ++i;
            commands.emplace_back();
        } else if (c == '>') {
            endWord();
            redirect = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    endWord();
    std::vector<Command> tool;
    for (Command& command : commands) {
        if (!command.words.empty() && command.words[0] == "slatewright") tool.push_back(std::move(command));
    }
    return tool;
}

// The lines of the sh blocks from "## Usage" to the next section.
std::vector<std::string> ReadmeUsageLines() {
    std::ifstream readme(README_PATH);
    std::vector<std::string> lines;
    bool usage = false, block = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("## ", 0) == 0) usage = line == "## Usage";
        if (!usage) continue;
        if (line.rfind("```", 0) == 0) {
            block = !block && line == "```sh";
            continue;
        }
        if (block) lines.push_back(line);
    }
    return lines;
}

class Examples : public E2eTest {
protected:
    void PutFixtures() {
        const avi::Bytes current = avi::BuildClip({}).bytes;
        Put("day1/a001.avi", avi::BuildClip(avi::OldRecordLayout()).bytes);
        Put("day1/a002.avi", current);
        Put("day1/sub/a003.avi", current);
        Put("clips/c1.avi", current);
        Put("clips/deep/c2.avi", avi::BuildClip(avi::OldRecordLayout()).bytes);
        Put("take3.avi", current);
        // Announced at twice the size its frames are encoded at.
        avi::ClipLayout doubled;
        doubled.frames = {avi::DefaultFrame()};
        Put("half/h1.avi", avi::BuildClip(doubled).bytes);
        // A card as offloaded; no history seals it here, so the sealed-clip
        // examples run as on any card.
        Put("A001/CLIPS/a.avi", avi::BuildClip(avi::OldRecordLayout()).bytes);
        Put("A001/CLIPS/b.avi", current);
    }

    // Each command of each line in order, over the same clips, as a user
    // going down the page would.
    void RunEach(const std::vector<std::string>& lines) {
        std::size_t commands = 0;
        for (const std::string& line : lines) {
            for (Command& command : ToolCommands(line)) {
                std::vector<std::string> args(command.words.begin() + 1, command.words.end());
                bool strict = false;
                for (const std::string& a : args) strict = strict || a == "--strict";
                if (!strict) args.push_back("--strict");
                SCOPED_TRACE(line);
                const ToolRun run = Run(args);
                EXPECT_EQ(run.exitValue, 0) << run.out;
                if (!command.output.empty()) std::ofstream(dir_ / command.output, std::ios::binary) << run.out;
                ++commands;
            }
        }
        EXPECT_GT(commands, 0u) << "no example found";
    }
};

TEST_F(Examples, ReadCommandsAsAShellDoes) {
    const std::vector<Command> commands =
        ToolCommands("slatewright 'a b/*.avi' \"LOGC=x # y\" --json | jq -r '.x' && slatewright c > out.csv  # z");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].words, (std::vector<std::string>{"slatewright", "a b/*.avi", "LOGC=x # y", "--json"}));
    EXPECT_EQ(commands[1].words, (std::vector<std::string>{"slatewright", "c"}));
    EXPECT_EQ(commands[1].output, "out.csv");
}

TEST_F(Examples, TheReadmesUsageExamplesRunStrictly) {
    PutFixtures();
    RunEach(ReadmeUsageLines());
}

TEST_F(Examples, TheHelpsExamplesRunStrictly) {
    PutFixtures();
    const std::string help = Run({"--help"}).out;
    std::vector<std::string> lines;
    std::istringstream text(help.substr(help.find("\nexamples")));
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("    slatewright ", 0) == 0) lines.push_back(line.substr(4));
    }
    EXPECT_GE(lines.size(), 5u);
    RunEach(lines);
}

}  // namespace
}  // namespace sw::e2e

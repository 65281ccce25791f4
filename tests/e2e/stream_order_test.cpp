// A clip whose stream of this codec is listed behind a sound stream is left
// alone, as ever; a command line without a long option says nothing of it,
// one with a long option counts it as refused and shows why.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

using nlohmann::json;

const std::string kWhy = "this codec's stream is not the first stream; not handled";

std::vector<json> ParseLines(const std::string& out) {
    std::vector<json> objects;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) objects.push_back(json::parse(line));
    return objects;
}

using StreamOrder = E2eTest;

TEST_F(StreamOrder, ACodecStreamBehindSoundIsLeftAloneAndNamedWhereALongOptionAsks) {
    // An old record that the pass would upgrade if it took this stream.
    avi::ClipLayout layout = avi::OldRecordLayout();
    layout.audio = avi::Audio::Before;
    const avi::Bytes bytes = avi::BuildClip(layout).bytes;
    const fs::path clip = Put("clip.avi", bytes);
    Put("current.avi", avi::BuildClip({}).bytes);
    const auto stamp = Backdate(clip);
    const std::string opened = Opened(dir_, "clip.avi");

    const ToolRun plain = Run({"clip.avi", "TAKE=3", "REEL=B001"});
    EXPECT_EQ(plain.exitValue, 0);
    EXPECT_EQ(plain.out, opened);

    const ToolRun strict = Run({"clip.avi", "TAKE=3", "REEL=B001", "--strict", "--summary"});
    EXPECT_EQ(strict.exitValue, 1);
    EXPECT_EQ(strict.out, opened + "1 clips: 0 written, 0 unchanged, 1 skipped, 0 failed\n");

    const ToolRun report = Run({"clip.avi", "--report"});
    EXPECT_EQ(report.exitValue, 0);
    EXPECT_NE(report.out.find(opened + " Codec clip : no\n Reason : " + kWhy + "\n Record : none\n"), std::string::npos)
        << report.out;

    for (const std::vector<std::string>& args : {std::vector<std::string>{"*.avi", "TAKE=3", "--json", "--dry-run"},
                                                 std::vector<std::string>{"*.avi", "--report", "--json"}}) {
        SCOPED_TRACE(args[1]);
        const std::vector<json> objects = ParseLines(Run(args).out);
        ASSERT_EQ(objects.size(), 3u);
        for (std::size_t i = 0; i < 2; ++i) {
            const bool isClip = objects[i]["file"] == ExpectedFullName(dir_, "clip.avi");
            EXPECT_EQ(objects[i]["codec"], !isClip);
            EXPECT_EQ(objects[i]["reason"], isClip ? json(kWhy) : json(nullptr));
            if (isClip) {
                EXPECT_EQ(objects[i]["written"], false);
                EXPECT_EQ(objects[i]["version"], nullptr);
            }
        }
        // Refused in an edit, shown as it is in a report.
        EXPECT_EQ(objects[2]["summary"]["skipped"], args[1] == "TAKE=3" ? 1 : 0);
    }
    EXPECT_EQ(Difference(ReadFile(clip), bytes), "");
    EXPECT_EQ(fs::last_write_time(clip), stamp);
}

}  // namespace
}  // namespace sw::e2e

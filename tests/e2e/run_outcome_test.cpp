// What a run tells a script: the exit value under --strict and the closing
// count of --summary, over clips that meet each kind of outcome.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

using avi::BuildClip;
using avi::ClipLayout;

ClipLayout Old() { return avi::OldRecordLayout(1000); }

// An old record with content where the upgrade would grow: refused.
ClipLayout Blocked() {
    ClipLayout layout = Old();
    layout.followingData.assign(64, 0);
    layout.followingData[50] = 1;
    return layout;
}

ClipLayout OtherCodec() {
    ClipLayout layout;
    layout.handler = "MJPG";
    return layout;
}

// This codec's stream listed behind a sound stream: left alone.
ClipLayout SoundFirst() {
    ClipLayout layout;
    layout.audio = avi::Audio::Before;
    return layout;
}

std::string LastLine(const std::string& out) {
    const std::size_t end = out.size() > 0 && out.back() == '\n' ? out.size() - 1 : out.size();
    const std::size_t start = out.rfind('\n', end == 0 ? 0 : end - 1);
    return out.substr(start == std::string::npos ? 0 : start + 1);
}

using RunOutcome = E2eTest;

TEST_F(RunOutcome, StrictExitValueAndSummaryCountEachClipOnce) {
    enum Kind { Current, OldClip, BlockedClip, Foreign, SoundListedFirst, ReadOnly, Fifo, Folder, FolderLink };
    struct Case {
        const char* what;
        std::vector<Kind> clips;
        std::vector<std::string> tags;
        int exitValue;
        const char* summary;
    };
    const Case cases[] = {
        {"tagged, upgraded and another codec's", {Current, OldClip, Foreign}, {"TAKE=2"}, 0,
         "3 clips: 2 written, 1 unchanged, 0 skipped, 0 failed\n"},
        {"nothing asked", {Current}, {}, 0, "1 clips: 0 written, 1 unchanged, 0 skipped, 0 failed\n"},
        // Refused before any clip is opened, the other values with them.
        {"a tag argument that sets nothing", {Current}, {"Director=Jane Sample"}, 2,
         "tag argument Director=Jane Sample names no tag (the tags are TIMC, DATE, TIME, REEL, LOGC, TAKE, SHOT, "
         "SCEN, CAMR, PROJ, WBAL, COLM, LCRC, PRCS, BFMT): without --strict it would set nothing\n"},
        {"an invalid value", {Current}, {"TAKE=2", "WBAL=0.5,1,1"}, 2,
         "tag argument WBAL=0.5,1,1: a gain below 1.0; without --strict it would store nothing\n"},
        {"cannot be upgraded", {BlockedClip, Current}, {"TAKE=2"}, 1,
         "2 clips: 1 written, 0 unchanged, 1 skipped, 0 failed\n"},
        {"this codec's stream listed behind sound", {SoundListedFirst, Current}, {"TAKE=2"}, 1,
         "2 clips: 1 written, 0 unchanged, 1 skipped, 0 failed\n"},
        {"not a regular file", {Fifo, Current}, {"TAKE=2"}, 1,
         "2 clips: 1 written, 0 unchanged, 1 skipped, 0 failed\n"},
        // Refused in the words of a clip that cannot be opened, yet no clip
        // was missed.
        {"a directory named like a clip", {Folder, Current}, {"TAKE=2"}, 1,
         "2 clips: 1 written, 0 unchanged, 1 skipped, 0 failed\n"},
        {"not writable, beside a refusal", {ReadOnly, BlockedClip, Current}, {"TAKE=2"}, 2,
         "3 clips: 1 written, 0 unchanged, 1 skipped, 1 failed\n"},
        {"nothing matched", {}, {}, 2, "0 clips: 0 written, 0 unchanged, 0 skipped, 0 failed\n"},
        // The listing calls it no directory, the open finds one.
        {"a link to a directory named like a clip", {FolderLink, Current}, {"TAKE=2"}, 1,
         "2 clips: 1 written, 0 unchanged, 1 skipped, 0 failed\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = "case" + std::to_string(++n);
        fs::create_directories(dir_ / folder);
        bool skip = false;
        for (std::size_t i = 0; i < c.clips.size(); ++i) {
            const std::string name = folder + "/" + static_cast<char>('a' + i) + ".avi";
            switch (c.clips[i]) {
                case Current: Put(name, BuildClip({}).bytes); break;
                case OldClip: Put(name, BuildClip(Old()).bytes); break;
                case BlockedClip: Put(name, BuildClip(Blocked()).bytes); break;
                case Foreign: Put(name, BuildClip(OtherCodec()).bytes); break;
                case SoundListedFirst: Put(name, BuildClip(SoundFirst()).bytes); break;
                case ReadOnly:
                    fs::permissions(Put(name, BuildClip(Old()).bytes),
                                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
                    break;
                case Folder: fs::create_directories(dir_ / name); break;
                case FolderLink:
                    skip = UnderWine();
                    fs::create_directories(dir_ / folder / "linked");
                    fs::create_directory_symlink("linked", dir_ / name);
                    break;
                case Fifo:
                    // Wine has no such file to show the tool.
                    skip = UnderWine();
                    ASSERT_EQ(::mkfifo((dir_ / name).c_str(), 0644), 0);
                    break;
            }
        }
        if (skip) continue;
        std::vector<std::string> args = {folder + "/*.avi", "--strict", "--summary"};
        args.insert(args.end(), c.tags.begin(), c.tags.end());
        const ToolRun run = Run(args);
        EXPECT_EQ(run.exitValue, c.exitValue) << run.out;
        EXPECT_EQ(LastLine(run.out), c.summary) << run.out;
    }
    // Without --strict every run still ends with 0, the worst one too.
    EXPECT_EQ(Run({"case9/*.avi", "--summary"}).exitValue, 0);
    EXPECT_EQ(Run({"nosuch/*.avi", "--strict"}).exitValue, 2);
}

}  // namespace
}  // namespace sw::e2e

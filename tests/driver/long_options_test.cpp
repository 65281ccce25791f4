#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/long_options.h"

namespace sw {
namespace {

SplitArguments Split(std::vector<const char*> args) {
    args.insert(args.begin(), "slatewright");
    return SplitLongOptions(static_cast<int>(args.size()), args.data());
}

using Args = std::vector<std::string>;

TEST(SplitLongOptions, TakesKnownOptionsOutWhereverTheyStand) {
    struct Case {
        std::vector<const char*> args;
        Args rest;
        bool recursive;
    };
    const Case cases[] = {
        {{"clip.avi", "-r", "TAKE=3"}, {"slatewright", "clip.avi", "-r", "TAKE=3"}, false},
        {{"--recursive", "clip.avi"}, {"slatewright", "clip.avi"}, true},
        {{"clip.avi", "TAKE=3", "--recursive", "SHOT=2"}, {"slatewright", "clip.avi", "TAKE=3", "SHOT=2"}, true},
        // A lone "--" has always been an ignored option.
        {{"clip.avi", "--", "TAKE=3"}, {"slatewright", "clip.avi", "--", "TAKE=3"}, false},
    };
    for (const Case& c : cases) {
        SplitArguments split = Split(c.args);
        EXPECT_EQ(split.rest, c.rest);
        EXPECT_EQ(split.options.recursive, c.recursive);
        EXPECT_EQ(split.options.any, c.recursive);
        EXPECT_EQ(split.options.error, "");
    }
}

TEST(SplitLongOptions, AnythingItCannotRunIsAnError) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
    const Case cases[] = {
        {{"clip.avi", "--dryrun"}, "unknown option --dryrun\n"},
        {{"--nosuch=3", "clip.avi"}, "unknown option --nosuch\n"},
        {{"clip.avi", "--help=yes"}, "option --help takes no value\n"},
        // The first problem is the one reported.
        {{"--a", "--b"}, "unknown option --a\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(Split(c.args).options.error, c.error);
    }
}

TEST(SplitLongOptions, HelpAndVersion) {
    SplitArguments split = Split({"--version", "--help"});
    EXPECT_TRUE(split.options.help);
    EXPECT_TRUE(split.options.version);
    EXPECT_EQ(split.rest, Args{"slatewright"});
}

}  // namespace
}  // namespace sw

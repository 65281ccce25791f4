/*
 * Checks how SplitLongOptions divides a command line into the options that begin with "--" and the
 * remaining arguments. Split adds the program name in front, so rest starts with "slatewright" in
 * the expected lists. Problems come back as text in options.error, which stays empty on success,
 * so the tests compare whole messages.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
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
    // The other arguments keep their order when an option between them is taken out: "TAKE=3
    // --recursive SHOT=2" leaves TAKE=3 followed by SHOT=2. Short options such as "-r" stay in
    // rest and do not set recursive.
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
        // In these cases --recursive is the one long option used, so any must match it; a lone
        // "--" does not count.
        EXPECT_EQ(split.options.any, c.recursive);
        EXPECT_EQ(split.options.error, "");
    }
}

TEST(SplitLongOptions, AnythingItCannotRunIsAnError) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
    // The name in the message ends before the "=", so "--nosuch=3" is reported as --nosuch.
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

namespace sw {
namespace {

TEST(SplitLongOptions, LockWaitTakesSecondsUpToADay) {
    using std::chrono::milliseconds;
    // Without the option lockWait has no value, which differs from the zero wait that
    // "--lock-wait=0" asks for.
    EXPECT_FALSE(Split({"clip.avi"}).options.lockWait.has_value());
    // Fractions are kept to the millisecond: 0.05 seconds gives 50. The limit of 86400 is itself
    // accepted.
    const std::pair<const char*, milliseconds> good[] = {
        {"--lock-wait=0", milliseconds(0)},        {"--lock-wait=1", milliseconds(1000)},
        {"--lock-wait=2.5", milliseconds(2500)},   {"--lock-wait=0.05", milliseconds(50)},
        {"--lock-wait=86400", milliseconds(86400000)},
    };
    for (const auto& [argument, wait] : good) {
        SCOPED_TRACE(argument);
        const SplitArguments split = Split({"clip.avi", argument});
        EXPECT_EQ(split.options.error, "");
        EXPECT_EQ(split.options.lockWait, wait);
    }
    // One past the limit, a sign, a unit, a point without digits, and a number too long for 64
    // bits all give the same message.
    const char* const bad[] = {"--lock-wait=86401", "--lock-wait=-1", "--lock-wait=1s", "--lock-wait=.",
                               "--lock-wait=99999999999999999999"};
    for (const char* argument : bad) {
        SCOPED_TRACE(argument);
        EXPECT_EQ(Split({"clip.avi", argument}).options.error,
                  "option --lock-wait needs a number of seconds up to 86400: --lock-wait=SECONDS\n");
    }
    EXPECT_EQ(Split({"clip.avi", "--lock-wait"}).options.error,
              "option --lock-wait needs a value: --lock-wait=SECONDS\n");
}

}  // namespace
}  // namespace sw

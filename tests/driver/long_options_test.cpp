/*
 * Checks how ParseCommandLine takes double-dash options out of a command line, which values it
 * accepts and how it words what it cannot take. Each test sends a line through Split, which puts
 * the program name in front, and then reads the returned Options: the fields an option sets, the
 * words left in rest, and the problem as Error words it. An empty error text stands for a line
 * that was taken whole. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "driver/options.h"
#include "events/event.h"

namespace sw {
namespace {

// The vector is taken by value so that the program name can go in front; without it the first
// argument of a test would stand where argv[0] belongs. No null pointer follows the last entry, so
// the parser may go by the count alone.
Options Split(std::vector<const char*> args) {
    args.insert(args.begin(), "slatewright");
    return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

// The first long option that could not be taken, as it is told; empty
// when every one was.
std::string Error(const Options& options) { return options.unusable ? events::Text(*options.unusable) : ""; }

using Args = std::vector<std::string>;

// The words left over keep their order and begin with the program name. A one-dash word such as
// "-r" is left in rest here and does not set recursive.
TEST(ParseLongOptions, TakesKnownOptionsOutWhereverTheyStand) {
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
        const Options split = Split(c.args);
        EXPECT_EQ(split.rest, c.rest);
        EXPECT_EQ(split.recursive, c.recursive);
        // --recursive is the one long option in this table, so the same flag answers both
        // questions. The row with a lone "--" shows that it does not count as a long option.
        EXPECT_EQ(split.AnyLongOption(), c.recursive);
        EXPECT_EQ(Error(split), "");
    }
}

// An option is told by its name alone, without what follows the "=": "--nosuch=3" is reported as
// --nosuch.
TEST(ParseLongOptions, AnythingItCannotRunIsAnError) {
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
        EXPECT_EQ(Error(Split(c.args)), c.error);
        // An option that could not be taken still counts as a long option.
        EXPECT_TRUE(Split(c.args).AnyLongOption());
    }
}

// --csv alone is the plain form; =excel the spreadsheet's, whose separator
// may be given as the character or its word (a bare ";" ends a shell's
// command).
TEST(ParseLongOptions, CsvFormSeparatorAndNames) {
    struct Case {
        std::vector<const char*> args;
        metaio::CsvLayout layout;
        // Rows that leave this out expect AsReached, which also stands for "--csv-names=typed".
        metaio::CsvNames names = metaio::CsvNames::AsReached;
    };
    const Case cases[] = {
        {{"x.avi", "--csv"}, {',', false, false}},
        {{"x.avi", "--csv=excel"}, {',', true, true}},
        {{"x.avi", "--csv=excel", "--csv"}, {',', false, false}},  // the later form wins
        {{"x.avi", "--csv=excel", "--csv-delimiter=;"}, {';', true, true}},
        {{"x.avi", "--csv-delimiter=semicolon", "--csv=excel"}, {';', true, true}},
        {{"x.avi", "--csv=excel", "--csv-delimiter=comma"}, {',', true, true}},
        {{"x.avi", "--csv", "--csv-names=full"}, {',', false, false}, metaio::CsvNames::Full},
        {{"x.avi", "--csv", "--csv-names=typed"}, {',', false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const Options split = Split(c.args);
        EXPECT_EQ(Error(split), "");
        EXPECT_TRUE(split.csv);
        // The layout is worked out from the form and the separator together, so their order on the
        // line does not matter: a semicolon given before =excel still replaces that form's comma.
        const metaio::CsvLayout layout = split.CsvLayoutAsked();
        EXPECT_EQ(layout.separator, c.layout.separator);
        EXPECT_EQ(layout.byteOrderMark, c.layout.byteOrderMark);
        EXPECT_EQ(layout.crlf, c.layout.crlf);
        EXPECT_EQ(split.csvNames.value_or(metaio::CsvNames::AsReached), c.names);
    }
    // An empty value is not the same as none: "--csv" is taken, "--csv=" is refused.
    EXPECT_EQ(Error(Split({"x.avi", "--csv="})), "option --csv takes excel or no value: --csv or --csv=excel\n");
    EXPECT_EQ(Error(Split({"x.avi", "--csv-delimiter="})), "option --csv-delimiter needs a value: --csv-delimiter=';'\n");
}

TEST(ParseLongOptions, HelpAndVersion) {
    const Options split = Split({"--version", "--help"});
    EXPECT_TRUE(split.help);
    EXPECT_TRUE(split.version);
    EXPECT_EQ(split.rest, Args{"slatewright"});
}

}  // namespace
}  // namespace sw

namespace sw {
namespace {

TEST(ParseLongOptions, LockWaitTakesSecondsUpToADay) {
    using std::chrono::milliseconds;
    // lockWaitGiven stays empty unless the option is on the line, while LockWait() then answers
    // with its default of 30 seconds.
    EXPECT_FALSE(Split({"clip.avi"}).lockWaitGiven.has_value());
    EXPECT_EQ(Split({"clip.avi"}).LockWait(), milliseconds(30000));
    // Seconds may have a fraction and come out in milliseconds: 0.05 gives 50. Both ends of the
    // range are taken, 0 and 86400, which is 24 * 60 * 60.
    const std::pair<const char*, milliseconds> good[] = {
        {"--lock-wait=0", milliseconds(0)},        {"--lock-wait=1", milliseconds(1000)},
        {"--lock-wait=2.5", milliseconds(2500)},   {"--lock-wait=0.05", milliseconds(50)},
        {"--lock-wait=86400", milliseconds(86400000)},
    };
    for (const auto& [argument, wait] : good) {
        SCOPED_TRACE(argument);
        const Options split = Split({"clip.avi", argument});
        EXPECT_EQ(Error(split), "");
        EXPECT_EQ(split.lockWaitGiven, wait);
        EXPECT_EQ(split.LockWait(), wait);
    }
    // One past the limit, a sign, a unit, a point without digits, and a number too large for 64
    // bits all get the same message.
    const char* const bad[] = {"--lock-wait=86401", "--lock-wait=-1", "--lock-wait=1s", "--lock-wait=.",
                               "--lock-wait=99999999999999999999"};
    for (const char* argument : bad) {
        SCOPED_TRACE(argument);
        EXPECT_EQ(Error(Split({"clip.avi", argument})),
                  "option --lock-wait needs a number of seconds up to 86400: --lock-wait=SECONDS\n");
    }
    EXPECT_EQ(Error(Split({"clip.avi", "--lock-wait"})), "option --lock-wait needs a value: --lock-wait=SECONDS\n");
}

TEST(ParseLongOptions, JobsTakesAWholeNumberOfClipsFromOneToTheMost) {
    EXPECT_EQ(Split({"clip.avi"}).jobs, 1u);
    // A leading zero does not make the number octal: 064 is 64, where octal would give 52.
    for (const auto& [argument, jobs] : {std::pair{"--jobs=1", 1u}, std::pair{"--jobs=8", 8u}, std::pair{"--jobs=064", 64u}}) {
        SCOPED_TRACE(argument);
        const Options split = Split({"clip.avi", argument});
        EXPECT_EQ(Error(split), "");
        EXPECT_EQ(split.jobs, jobs);
    }
    // 0 and 65 lie just outside the range, and the last number does not fit in 32 bits; it must be
    // refused, not wrapped into the range.
    for (const char* argument : {"--jobs=0", "--jobs=65", "--jobs=-2", "--jobs=4x", "--jobs=2.5", "--jobs=99999999999"}) {
        SCOPED_TRACE(argument);
        EXPECT_EQ(Error(Split({"clip.avi", argument})), "option --jobs needs a number of clips from 1 to 64: --jobs=N\n");
    }
    EXPECT_EQ(Error(Split({"clip.avi", "--jobs"})), "option --jobs needs a value: --jobs=N\n");
}

}  // namespace
}  // namespace sw

/*
 * Checks the way from a command line to a decision: ParseCommandLine splits the file argument and
 * reads the one-dash options, and Validate turns the resulting Options into a Plan that says which
 * kind of run it is or why it is refused. The tables pair a line with the expected fields, kind or
 * exact refusal text. Facts about the disk are handed to Validate as a value, so no clip or
 * directory has to exist. One test reads the usage text instead, through an output capture, and
 * checks its columns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/output.h"
#include "driver/options.h"
#include "events/event.h"
#include "fields/field_table.h"
#include "seal/built_in.h"

namespace sw {
namespace {

// Puts the program name where argv[0] belongs, so that the first word of a test is the first real
// argument. An empty list therefore still makes a line of one word, which is how the usage case
// below is reached.
Options Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "slatewright");
    return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

// A name without a separator leaves the start directory empty, not ".", and the whole argument
// becomes the pattern.
TEST(ParseCommandLine, OnlyAFileArgumentKeepsTheDefaults) {
    Options o = Parse({"clip.avi"});
    EXPECT_EQ(o.fileArgument, "clip.avi");
    EXPECT_EQ(o.startDirectory, "");
    EXPECT_EQ(o.namePattern, "clip.avi");
    EXPECT_FALSE(o.recurse);
    EXPECT_EQ(o.sizeMode, SizeMode::New);
    EXPECT_FALSE(o.listMetadata);
    EXPECT_TRUE(o.tagArguments.empty());
}

// The cut comes after the last "/", "\" or ":", and that character stays with the directory, so
// the two parts joined give the argument again. "C:x.avi" becomes "C:" and "x.avi", and an
// argument that ends in a separator leaves an empty pattern. Both kinds of slash count on every
// platform, even mixed in one argument.
TEST(ParseCommandLine, SplitsTheFileArgumentIntoStartDirectoryAndPattern) {
    struct Case {
        const char* argument;
        const char* startDirectory;
        const char* namePattern;
    };
    const Case cases[] = {
        {"C:\\clips\\day1\\*.avi", "C:\\clips\\day1\\", "*.avi"},
        {"C:x.avi", "C:", "x.avi"},
        {"*.avi", "", "*.avi"},
        {"D:\\x\\", "D:\\x\\", ""},
        {"/home/u/clips/a.b.avi", "/home/u/clips/", "a.b.avi"},
        {"clips/sub\\x.avi", "clips/sub\\", "x.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        Options o = Parse({c.argument});
        EXPECT_EQ(o.fileArgument, c.argument);
        EXPECT_EQ(o.startDirectory, c.startDirectory);
        EXPECT_EQ(o.namePattern, c.namePattern);
    }
}

TEST(ParseCommandLine, KeepsALongArgumentWhole) {
    // The directory is 301 characters and the name 284, so both parts are longer than the usual
    // limits of 255 or 260. Neither may be cut to a fixed size.
    const std::string directory = std::string(300, 'd') + "/";
    const std::string argument = directory + std::string(280, 'n') + ".avi";
    Options o = Parse({argument.c_str()});
    EXPECT_EQ(o.startDirectory, directory);
    EXPECT_EQ(o.namePattern, std::string(280, 'n') + ".avi");
}

// The first letter after the dash decides, in either case, and the rest of the word is ignored:
// "-rx" and "-recurse" both mean -r. An unknown letter or a lone "-" is skipped without ending the
// options. Of -n and -o the later one wins, so "-N -o -o -n" ends as New.
TEST(ParseCommandLine, AppliesOptionsUntilTheFirstTagArgument) {
    using Tags = std::vector<std::string>;
    struct Case {
        std::vector<const char*> args;
        bool recurse;
        SizeMode sizeMode;
        bool listMetadata;
        Tags tags;
    };
    const Case cases[] = {
        {{"f.avi", "-o", "-n"}, false, SizeMode::New, false, {}},
        {{"f.avi", "-n", "-o"}, false, SizeMode::Restore, false, {}},
        {{"f.avi", "-O"}, false, SizeMode::Restore, false, {}},
        {{"f.avi", "-N", "-o", "-o", "-n"}, false, SizeMode::New, false, {}},
        {{"f.avi", "-rx"}, true, SizeMode::New, false, {}},
        {{"f.avi", "-recurse"}, true, SizeMode::New, false, {}},
        {{"f.avi", "-R"}, true, SizeMode::New, false, {}},
        {{"f.avi", "-x"}, false, SizeMode::New, false, {}},
        {{"f.avi", "-"}, false, SizeMode::New, false, {}},
        {{"f.avi", "-l"}, false, SizeMode::New, true, {}},
        {{"f.avi", "-L", "-r", "-o"}, true, SizeMode::Restore, true, {}},
        {{"f.avi", "-x", "TAKE=3"}, false, SizeMode::New, false, {"TAKE=3"}},
        {{"f.avi", "-r", "-x"}, true, SizeMode::New, false, {}},
        {{"f.avi", "-r", "TAKE=3", "REEL=A01"}, true, SizeMode::New, false, {"TAKE=3", "REEL=A01"}},
        // Everything after the first tag argument is a tag argument.
        {{"f.avi", "TAKE=3", "-r"}, false, SizeMode::New, false, {"TAKE=3", "-r"}},
        {{"f.avi", "TAKE=3", "-o", "-l"}, false, SizeMode::New, false, {"TAKE=3", "-o", "-l"}},
        // An empty argument does not begin with "-".
        {{"f.avi", "", "-r"}, false, SizeMode::New, false, {"", "-r"}},
        {{"f.avi", "-r", ""}, true, SizeMode::New, false, {""}},
    };
    for (const Case& c : cases) {
        std::string trace;
        // The brackets keep an empty argument visible in a failure: the line f.avi, "", -r is
        // shown as [f.avi] [] [-r].
        for (const char* a : c.args) trace += std::string("[") + a + "] ";
        SCOPED_TRACE(trace);
        Options o = Parse(c.args);
        EXPECT_EQ(o.recurse, c.recurse);
        EXPECT_EQ(o.sizeMode, c.sizeMode);
        EXPECT_EQ(o.listMetadata, c.listMetadata);
        EXPECT_EQ(o.tagArguments, c.tags);
    }
}

// Finds the code lines in the usage by their shape and checks each against fixed columns, so a new
// code with a long name or example cannot push its description out of line unnoticed.
TEST(TellUsage, DescriptionsOfTheCodesShareOneColumn) {
    OutputCapture capture;
    TellUsage(events::DefaultPrinter());
    const std::string usage = capture.text();
    std::size_t codes = 0;
    for (std::size_t at = 0; at < usage.size();) {
        std::size_t end = usage.find('\n', at);
        const std::string line = usage.substr(at, end - at);
        at = end + 1;
        // A code line has four blanks, four characters of code in columns 4 to 7, and "=" in
        // column 8. The length is tested first, so that column 8 exists when it is read.
        if (line.size() < 9 || line.compare(0, 4, "    ") != 0 || line[8] != '=') continue;
        ++codes;
        SCOPED_TRACE(line);
        // This has to stop the test, since column 38 is read below. Two blanks in columns 36 and
        // 37 and a character in column 38 mean that the description starts exactly there, neither
        // earlier nor later.
        ASSERT_GT(line.size(), 38u);
        EXPECT_EQ(line[36], ' ');
        EXPECT_EQ(line[37], ' ');
        EXPECT_NE(line[38], ' ');
    }
    // Without this count the test would pass if no line had the expected shape. It must change
    // along with the number of codes that the usage lists.
    EXPECT_EQ(codes, 14u);
}

// Every refusal of a line, before anything is touched, the first rule it
// breaks the one told; the runs it does take, by kind.
TEST(Validate, RefusesALineByTheFirstRuleItBreaksAndTellsTheRunOtherwise) {
    struct Case {
        std::vector<const char*> args;
        RunKind kind;
        // The defaults describe a line that is taken, so a row for one gives just its arguments
        // and kind.
        const char* refusal = "";
        bool longOptions = false;  // refused by its long options alone
    };
    const Case cases[] = {
        {{}, RunKind::Usage},
        {{"clip.avi"}, RunKind::Edit},
        {{"clip.avi", "--report"}, RunKind::Report},
        {{"--help", "clip.avi"}, RunKind::Help},
        {{"--version"}, RunKind::Version},
        {{"--undo=u.log"}, RunKind::Undo},
        // An option that cannot be taken comes before every other rule.
        {{"--csv", "--json", "--bogus"}, RunKind::Refused, "unknown option --bogus\n", true},
        {{"--help=1", "--bogus"}, RunKind::Refused, "option --help takes no value\n", true},
        {{"--undo"}, RunKind::Refused, "option --undo needs a value: --undo=FILE\n", true},
        {{"--csv", "--json", "--report"}, RunKind::Refused,
         "options --csv and --json both fill standard output: give one of them\n", true},
        {{"--report", "--tags-from=t.csv", "--csv"}, RunKind::Refused,
         "option --tags-from sets fields and --report changes nothing: give one of them\n", true},
        {{"--csv", "x.avi", "--help"}, RunKind::Refused,
         "option --csv needs --report: the export lists what the clips hold\n", true},
        {{"x.avi", "--report", "--csv=excel", "--csv-delimiter=;", "--csv-names=full"}, RunKind::Report},
        {{"x.avi", "--report", "--csv=xlsx"}, RunKind::Refused,
         "option --csv takes excel or no value: --csv or --csv=excel\n", true},
        {{"x.avi", "--report", "--csv=excel", "--csv-delimiter=|"}, RunKind::Refused,
         "option --csv-delimiter takes \",\" or \";\" (comma or semicolon): --csv-delimiter=';'\n", true},
        // The plain form stays what scripts read.
        {{"x.avi", "--report", "--csv", "--csv-delimiter=;"}, RunKind::Refused,
         "option --csv-delimiter needs --csv=excel: the plain --csv always separates with a comma\n", true},
        {{"x.avi", "--report", "--json", "--csv-names=full"}, RunKind::Refused,
         "option --csv-names needs --csv: it chooses how the export names the clips\n", true},
        {{"x.avi", "--report", "--csv", "--csv-names=short"}, RunKind::Refused,
         "option --csv-names takes typed or full: --csv-names=full\n", true},
        {{"--undo=u.log", "--report"}, RunKind::Refused,
         "option --undo writes clips back and --report changes nothing: give one of them\n", true},
        {{"--undo=u.log", "--tags-from=t.csv"}, RunKind::Refused,
         "option --undo puts back what its log holds and --tags-from sets fields: give one of them\n", true},
        // Help and the version come before the undo's own rule.
        {{"--undo=u.log", "x.avi", "--version"}, RunKind::Version},
        {{"--undo=u.log", "x.avi"}, RunKind::Refused,
         "option --undo takes no other arguments: it puts back every clip its log names\n"},
        {{"--undo=u.log", "--undo-log=v.log"}, RunKind::Refused,
         "option --undo takes no other arguments: it puts back every clip its log names\n"},
        {{"x.avi", "--report", "TAKE=1"}, RunKind::Refused, "option --report takes no tag arguments\n"},
        {{"--report", "--summary"}, RunKind::Usage},
        // An option's value is checked with the rest of the line.
        {{"x.avi", "--sealed=yes", "--strict"}, RunKind::Refused,
         "option --sealed takes edit or refuse: --sealed=edit|refuse\n", true},
        {{"x.avi", "--sealed=Edit"}, RunKind::Refused, "option --sealed takes edit or refuse: --sealed=edit|refuse\n",
         true},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const char* a : c.args) trace += std::string("[") + a + "] ";
        SCOPED_TRACE(trace);
        // No facts about the file argument are passed here, so these outcomes rest on the words of
        // the line alone.
        const Plan plan = Validate(Parse(c.args));
        EXPECT_EQ(plan.kind, c.kind);
        EXPECT_EQ(plan.refusal ? events::Text(*plan.refusal) : "", c.refusal);
        // Tells a line refused for its long options from one whose long options are fine but do
        // not go with the other arguments, such as --report together with TAKE=1.
        EXPECT_EQ(plan.longOptionsRefused, c.longOptions);
        // The head buffer is had before a line that names files is run or
        // refused for its tags, and for nothing else.
        const bool namesFiles = c.kind == RunKind::Usage || c.kind == RunKind::Edit || c.kind == RunKind::Report ||
                                std::string(c.refusal).find("takes no tag") != std::string::npos;
        // A usage run asks for the buffer too, although it names no file. Among the refused lines
        // the kind cannot tell which one does, so the one about tag arguments is known by its
        // text. Help, version and undo go without it.
        EXPECT_EQ(plan.needsHeadBuffer, namesFiles);
    }
}

// The one-dash spelling of a long option stops every line, strict or not,
// before the strict reading's own rules; a strict line is read left to
// right, the file argument first; a help word alone is the help.
TEST(Validate, ReadsAStrictLineLeftToRightAfterTheRulesOfEveryLine) {
    struct Case {
        std::vector<const char*> args;
        const char* refusal;
        // Stands in for what a look at the disk would say; it is true just for the row where A001
        // has to be taken for a directory.
        bool directory = false;
    };
    const Case cases[] = {
        {{"--strict", "-x", "x.avi", "-report"}, "unknown option -report (did you mean --report?)\n"},
        {{"--strict", "-x", "x.avi", "-j"}, "the file argument -x is an option: without --strict it would be taken "
                                            "as the name of the files; give the file or pattern first\n"},
        {{"--strict", "A001", "take=1"}, "A001 is a directory: name its clips with a pattern, such as 'A001/*.avi' "
                                         "(and -r for the directories below it)\n", true},
        {{"--strict", "x.avi", "-lx", "take=1"}, "unknown option -lx: without --strict it would be taken as -l\n"},
        {{"--strict", "x.avi", "TAKE=1", "REEL"},
         "tag argument REEL gives no value: without --strict it would set nothing\n"},
        {{"--strict", "x.avi", ""}, "tag argument \"\" gives no value: without --strict it would set nothing\n"},
        {{"--strict", "x.avi", "TAKE=1", "-O"},
         "option -O after the tag argument TAKE=1: without --strict it would be taken as a tag argument and do "
         "nothing; give the options before the tags\n"},
        {{"--strict", "x.avi", "-n", "-OLD", "-list", "-Recursive", "TAKE=1", "DATE=0000/00/00"}, ""},
        {{"x.avi", "-x", "take=1"}, ""},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const char* a : c.args) trace += std::string("[") + a + "] ";
        SCOPED_TRACE(trace);
        // The same words can pass or fail by this fact alone: without it A001 would be an ordinary
        // name, and a strict line would have no reason to ask for a pattern.
        const Plan plan = Validate(Parse(c.args), FileArgumentFacts{c.directory});
        EXPECT_EQ(plan.refusal ? events::Text(*plan.refusal) : "", c.refusal);
        // An empty refusal in the table means that the line is taken, and each such line here is
        // an edit.
        EXPECT_EQ(plan.kind, *c.refusal != '\0' ? RunKind::Refused : RunKind::Edit);
        // No line refused in this table may ask for the buffer. That does not hold for every
        // refusal: --report with a tag argument, in the test above, is refused and still needs it.
        EXPECT_FALSE(plan.needsHeadBuffer && plan.refusal);
    }
    // These words mean help when they stand alone on the line. With --strict beside it, "-h" is
    // refused, as the last check of this test shows.
    for (const char* word : {"-h", "-?", "-help"}) EXPECT_EQ(Validate(Parse({word})).kind, RunKind::Help) << word;
    // --help's example of each tag is one a strict line takes.
    for (const fields::FieldRow& row : fields::FIELDS) {
        // The first help entry of a row is its example, as the user would type it in a shell.
        std::string example(row.help[0]);
        // The shell would take the quotes away before the program saw the argument, so they are
        // removed here as well. Starting at index 1 and taking two characters less than the whole
        // drops one from each end: seven characters give the middle five.
        if (example.front() == '"') example = example.substr(1, example.size() - 2);
        // Looking backwards from position 0 can match only at the start, so this says that the
        // example begins with its own row's code and "=".
        EXPECT_EQ(example.rfind(std::string(row.code) + "=", 0), 0u) << example;
        const Plan plan = Validate(Parse({"--strict", "x.avi", example.c_str()}));
        EXPECT_EQ(plan.kind, RunKind::Edit) << (plan.refusal ? events::Text(*plan.refusal) : example);
    }
    // Case matters for the help words: "-H" is not one of them, so without --strict it is taken as
    // the file argument of an ordinary edit.
    EXPECT_EQ(Validate(Parse({"-H"})).kind, RunKind::Edit);
    EXPECT_EQ(Validate(Parse({"-h", "--strict"})).kind, RunKind::Refused);
}

// Whether a sealed clip is left alone, and the options a build without the
// seal check cannot keep.
TEST(Validate, SealedClipsAreLeftAloneUnderStrictUnlessEditedOnPurpose) {
    struct Case {
        std::vector<const char*> args;
        // What the options ask for, the same in a build with the seal check and in one without.
        bool refuseSealed;
        // Holds the option as it is named in the refusal, without its two dashes, which are added
        // when the expected text is put together.
        const char* needsTheCheck;  // the refusal of a build without it; null: none
    };
    // --strict alone leaves sealed clips alone, --sealed=edit takes that back, and --sealed=refuse
    // asks for it without --strict. The row with --strict alone names no option in the last
    // column: a build without the check still runs such a line, and refuses just those that ask
    // for the check outright.
    const Case cases[] = {
        {{"x.avi", "TAKE=3"}, false, nullptr},
        {{"x.avi", "TAKE=3", "--summary"}, false, nullptr},
        {{"x.avi", "TAKE=3", "--strict"}, true, nullptr},
        {{"x.avi", "TAKE=3", "--strict", "--sealed=edit"}, false, nullptr},
        {{"x.avi", "TAKE=3", "--sealed=refuse"}, true, "sealed=refuse"},
        {{"x.avi", "TAKE=3", "--sealed=edit", "--verify-seal"}, false, "verify-seal"},
    };
    for (const Case& c : cases) {
        // The last argument differs from row to row, so it is enough to name the case.
        SCOPED_TRACE(c.args.back());
        const Options options = Parse(c.args);
        EXPECT_EQ(options.RefuseSealed(), c.refuseSealed);
        const Plan plan = Validate(options);
        // With the check built in every row is an edit; without it, just the rows that need no
        // check are. One table serves both builds, and a single build exercises one side of it.
        if (seal::SealsBuiltIn() || c.needsTheCheck == nullptr) {
            EXPECT_EQ(plan.kind, RunKind::Edit);
        } else {
            // The refusal is dereferenced next, so the test must stop here if there is none.
            ASSERT_TRUE(plan.refusal);
            EXPECT_EQ(events::Text(*plan.refusal), std::string("option --") + c.needsTheCheck +
                                                       " needs the ASC MHL seal check, which this build does not have\n");
        }
    }
}

}  // namespace
}  // namespace sw

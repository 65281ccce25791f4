// A strict line is read whole before any clip is opened: an argument the
// old reading would take otherwise than typed stops the run with one line
// that names it. Without --strict the same line runs as it always did, and
// a long option's one-dash spelling is refused in every run.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

// Runs the built tool on two small clips and compares its printed text, its exit value and the
// clips' bytes with what each command line should give. Tests that judge writes call PutClips
// first, which lays down known bytes and remembers them in files_; after a run, Contents reads the
// same names back, so equality with files_ means neither clip changed. PutClips has to come again
// before a run whose effect is judged once an earlier run may have written, because the clips stay
// on disk within a test.
class StrictLine : public E2eTest {
protected:
    // An old clip that any run upgrades, and a current one in a directory:
    // a run let through writes at least one of them.
    void PutClips() {
        files_["clip.avi"] = avi::BuildClip(avi::OldRecordLayout()).bytes;
        files_["A001/b.avi"] = avi::BuildClip({}).bytes;
        for (const auto& [name, bytes] : files_) Put(name, bytes);
    }
    // Looks up just the names in files_, so a file the tool creates beside them does not show
    // here, and before PutClips the map is empty.
    std::map<std::string, avi::Bytes> Contents() const {
        std::map<std::string, avi::Bytes> now;
        for (const auto& [name, bytes] : files_) now[name] = ReadFile(dir_ / name);
        return now;
    }
    std::map<std::string, avi::Bytes> files_;
};

// The list is taken by value, so a case's own args stay as typed for the run without the option.
// The option goes to the front because behind a tag argument it would itself be out of order;
// there it does not count as the file argument, as the {"-r", "*.avi"} case relies on.
std::vector<std::string> With(std::string option, std::vector<std::string> args) {
    args.insert(args.begin(), std::move(option));
    return args;
}

// Brackets keep argument borders visible in a failure message: {"clip.avi", "TAKE=2"} becomes
// "[clip.avi] [TAKE=2] ".
std::string Trace(const std::vector<std::string>& args) {
    std::string trace;
    for (const std::string& a : args) trace += "[" + a + "] ";
    return trace;
}

// Each case runs strictly first. Where asBefore is given, the line then runs without --strict and
// is measured against a second line that spells out the old reading, so the test needs no expected
// bytes of its own.
TEST_F(StrictLine, RefusesWhatTheOldReadingWouldTakeOtherwiseAndTouchesNothing) {
    struct Case {
        std::vector<std::string> args;
        // The tool's whole output, line end included, so anything printed besides the refusal
        // fails the case.
        std::string refusal;
        // The line the old reading makes of it; empty: none is named.
        std::vector<std::string> asBefore = {};
    };
    const std::string noTag = " names no tag (the tags are TIMC, DATE, TIME, REEL, LOGC, TAKE, SHOT, SCEN, CAMR, "
                              "PROJ, WBAL, COLM, LCRC, PRCS, BFMT): without --strict it would set nothing\n";
    // The stored values follow from the field widths: TAKE keeps 16 bits, so 65536 becomes 0 and
    // -1 becomes 65535; CAMR keeps 8, so 300 becomes 300 - 256 = 44. TIMC keeps the first 15 of 17
    // bytes, which leaves "01:00:00:00:00:". In the reference lines NOTAG is an argument that sets
    // nothing, and -x or A001/nothing in first place is a name that matches no clip.
    const Case cases[] = {
        {{"*.avi", "-overwrite_original"}, "unknown option -overwrite_original: without --strict it would be taken as -o\n",
         {"*.avi", "-o"}},
        {{"*.avi", "-rx"}, "unknown option -rx: without --strict it would be taken as -r\n", {"*.avi", "-r"}},
        {{"*.avi", "-x", "TAKE=2"}, "unknown option -x: without --strict it would be ignored\n", {"*.avi", "TAKE=2"}},
        {{"*.avi", "REEL=ZZ", "-r"},
         "option -r after the tag argument REEL=ZZ: without --strict it would be taken as a tag argument and do "
         "nothing; give the options before the tags\n",
         {"*.avi", "REEL=ZZ", "NOTAG"}},
        {{"-r", "*.avi"},
         "the file argument -r is an option: without --strict it would be taken as the name of the files; give the "
         "file or pattern first\n",
         {"-x", "*.avi"}},
        {{"clip.avi", "take=3"},
         "tag argument take=3 names no tag (did you mean TAKE=3?): without --strict it would set nothing\n",
         {"clip.avi", "NOTAG"}},
        {{"clip.avi", "REEl=A002"},
         "tag argument REEl=A002 names no tag (did you mean REEL=A002?): without --strict it would set nothing\n",
         {"clip.avi", "NOTAG"}},
        {{"clip.avi", "TAKE=2", "Director=Jane"}, "tag argument Director=Jane" + noTag, {"clip.avi", "TAKE=2"}},
        {{"clip.avi", "REEL="}, "tag argument REEL= gives no value: without --strict it would set nothing\n",
         {"clip.avi", "NOTAG"}},
        {{"clip.avi", "DATE=12.05.2026"},
         "tag argument DATE=12.05.2026: day and month could be either way round: write it as yyyy-mm-dd; without "
         "--strict it would store 0012-00-26\n",
         {"clip.avi", "DATE=0012/00/26"}},
        {{"clip.avi", "TAKE=65536"},
         "tag argument TAKE=65536: not within 1 to 65535; without --strict it would store 0\n", {"clip.avi", "TAKE=0"}},
        {{"clip.avi", "TAKE=-1"}, "tag argument TAKE=-1: not a whole number; without --strict it would store 65535\n",
         {"clip.avi", "TAKE=65535"}},
        {{"clip.avi", "CAMR=300"}, "tag argument CAMR=300: not within 1 to 255; without --strict it would store 44\n",
         {"clip.avi", "CAMR=44"}},
        {{"clip.avi", "TAKE=3a"}, "tag argument TAKE=3a: not a whole number; without --strict it would store 3\n",
         {"clip.avi", "TAKE=3"}},
        {{"clip.avi", "TAKE=abc"}, "tag argument TAKE=abc: not a whole number; without --strict it would store 0\n",
         {"clip.avi", "TAKE=0"}},
        {{"clip.avi", "LCRC=0X12"},
         "tag argument LCRC=0X12: not 0x and one to eight hex digits; without --strict it would store 0x00000000\n",
         {"clip.avi", "LCRC=0x0"}},
        {{"clip.avi", "TIME=25:61:99"},
         "tag argument TIME=25:61:99: no such time of day; without --strict it would store 25:61:99\n"},
        {{"clip.avi", "DATE=2026/13/45"},
         "tag argument DATE=2026/13/45: no such day; without --strict it would store 2026-13-45\n"},
        {{"clip.avi", "WBAL=0.9,1,1"},
         "tag argument WBAL=0.9,1,1: a gain below 1.0; without --strict it would store nothing\n",
         {"clip.avi", "WBAL=1"}},
        {{"clip.avi", "COLM=1,0,0,0,0,1,0,0,0,0,1"},
         "tag argument COLM=1,0,0,0,0,1,0,0,0,0,1: not twelve numbers separated by commas; without --strict it "
         "would store nothing\n"},
        {{"clip.avi", "TIMC=01:00:00:00:00:00"},
         "tag argument TIMC=01:00:00:00:00:00: 17 bytes long, at most 15; without --strict it would be cut\n",
         {"clip.avi", "TIMC=01:00:00:00:00:"}},
        {{"clip.avi", "LOGC=a=b"},
         "tag argument LOGC=a=b holds a second \"=\": without --strict only the text after the last one would be "
         "stored\n",
         {"clip.avi", "LOGC=b"}},
        {{"A001/"},
         "A001/ is a directory: name its clips with a pattern, such as 'A001/*.avi' (and -r for the directories "
         "below it)\n",
         {"A001/nothing"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Trace(c.args));
        // The previous case's last run may have upgraded or tagged the clips.
        PutClips();
        const ToolRun strict = Run(With("--strict", c.args));
        EXPECT_EQ(strict.out, c.refusal);
        EXPECT_EQ(strict.exitValue, 2);
        // Both clips are compared, including one the line does not name.
        EXPECT_EQ(Contents(), files_) << "a refused line touched a clip";
        if (c.asBefore.empty()) continue;
        // No fresh clips are needed here, since the strict run has just been shown to leave them
        // alone.
        const ToolRun lenient = Run(c.args);
        // Has to be read before PutClips overwrites the lenient run's result.
        const std::map<std::string, avi::Bytes> after = Contents();
        PutClips();
        const ToolRun reference = Run(c.asBefore);
        EXPECT_EQ(lenient.out, reference.out);
        // The old reading ends with 0 even when the argument sets nothing.
        EXPECT_EQ(lenient.exitValue, 0);
        EXPECT_EQ(after, Contents());
    }
}

// Zero is outside TAKE's typed range of 1 to 65535, and 0000/00/00 is no day, yet both must pass
// as the values of unset fields.
TEST_F(StrictLine, TakesWhatStoresAsTypedAndTheExportsUnsetValues) {
    PutClips();
    // Also covers the edges of the checks: option words in mixed case, DATE and TIME given twice,
    // a leap day, the last second of a day, a gain of exactly 1.0, and twelve matrix numbers with
    // a negative last one.
    const ToolRun run = Run({"--strict", "clip.avi", "-NEW", "-Recursive", "-list", "-L", "TAKE=0",
                             "DATE=0000/00/00", "TIME=00:00:00", "SHOT=7", "DATE=2024-02-29", "TIME=23:59:59",
                             "WBAL=1.0,1.245,2.344", "COLM=1,0,0,0,0,2,0,0,0,0,1.2,-10", "LCRC=0xab12cd34",
                             "TIMC=01:00:00:00", "LOGC=New Shot", "PRCS=9", "BFMT=0"});
    EXPECT_EQ(run.exitValue, 0) << run.out;
    // Shows that the accepted line really ran: clip.avi holds an old record, so its upgrade alone
    // changes the bytes.
    EXPECT_NE(Contents()["clip.avi"], files_["clip.avi"]);
}

TEST_F(StrictLine, NamesAPatternThatMatchesNoClip) {
    PutClips();
    // With --summary the closing counts are printed even for no clips, and the exit value is 2
    // although the count of failures is 0.
    const ToolRun run = Run({"--strict", "--summary", "nothere*.avi"});
    EXPECT_EQ(run.out, "no clip matches nothere*.avi\n0 clips: 0 written, 0 unchanged, 0 skipped, 0 failed\n");
    EXPECT_EQ(run.exitValue, 2);
    // Without --strict a run says nothing of it, as ever.
    EXPECT_EQ(Run({"nothere*.avi"}).out, "");
}

// Options are otherwise read loosely without --strict, as -rx is taken as -r, so -report could
// pass for -r and start a run that writes.
TEST_F(StrictLine, RefusesALongOptionsOneDashSpellingInEveryRun) {
    struct Case {
        std::vector<std::string> args;
        std::string refusal;
    };
    // The suggestion is in lower case but keeps the value: -Lock-Wait=5 gives --lock-wait=5. With
    // -dry-run behind TAKE=5, a strict run still gives this message and not the one about options
    // after tags.
    const Case cases[] = {
        {{"clip.avi", "-dry-run", "TAKE=5"}, "unknown option -dry-run (did you mean --dry-run?)\n"},
        {{"clip.avi", "TAKE=5", "-dry-run"}, "unknown option -dry-run (did you mean --dry-run?)\n"},
        {{"*.avi", "-report"}, "unknown option -report (did you mean --report?)\n"},
        {{"*.avi", "-REPORT"}, "unknown option -REPORT (did you mean --report?)\n"},
        {{"*.avi", "-Lock-Wait=5"}, "unknown option -Lock-Wait=5 (did you mean --lock-wait=5?)\n"},
        {{"*.avi", "-json"}, "unknown option -json (did you mean --json?)\n"},
        {{"*.avi", "-csv"}, "unknown option -csv (did you mean --csv?)\n"},
        {{"*.avi", "-undo-log=u.log"}, "unknown option -undo-log=u.log (did you mean --undo-log=u.log?)\n"},
        {{"*.avi", "-r", "-keep-size"}, "unknown option -keep-size (did you mean --keep-size?)\n"},
        {{"*.avi", "TAKE=1", "-tags-from=t.csv"}, "unknown option -tags-from=t.csv (did you mean --tags-from=t.csv?)\n"},
    };
    for (const Case& c : cases) {
        for (const bool strict : {false, true}) {
            SCOPED_TRACE(Trace(c.args) + (strict ? "--strict" : ""));
            // Fresh clips for both modes, so a write in one run cannot fail the next.
            PutClips();
            const ToolRun run = Run(strict ? With("--strict", c.args) : c.args);
            EXPECT_EQ(run.out, c.refusal);
            EXPECT_EQ(run.exitValue, 2);
            EXPECT_EQ(Contents(), files_);
        }
    }
    // As the file argument it is still a pattern, and -recursive still -r.
    PutClips();
    EXPECT_EQ(Run({"-report"}).out, "");
    // Not every one-dash word that resembles a long option is refused: -csv-charset=latin1 passes
    // here, and the check after it shows that the clips were written.
    EXPECT_EQ(Run({"*.avi", "-recursive", "-csv-charset=latin1"}).exitValue, 0);
    EXPECT_NE(Contents(), files_);
}

TEST_F(StrictLine, AHelpWordAloneShowsTheHelp) {
    // The tool's own --help output is the reference, so the help text can be reworded without
    // changing this test.
    const std::string help = Run({"--help"}).out;
    for (const char* word : {"-h", "-?", "-help"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(Run({word}).out, help);
    }
    // "/?" asks Windows programs only; elsewhere it is a name like any other.
    if (UnderWine()) {
        EXPECT_EQ(Run({"/?"}).out, help);
    }
    // With a second argument, -h is the file argument again; it matches no clip, so nothing is
    // printed.
    EXPECT_EQ(Run({"-h", "-r"}).out, "");
}

}  // namespace
}  // namespace sw::e2e

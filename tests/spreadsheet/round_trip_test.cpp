// The export taken through the programs users take it to, and back:
// LibreOffice Calc (headless), Gnumeric's ssconvert and pandas. A small
// card is exported with --report --csv (--csv=excel, with either separator,
// where a case says so), converted (and edited between the
// conversions, in the CSV text or in the sheet's content.xml) and imported
// with --tags-from; the clips' fields, read with --report --json before and
// after, must differ in exactly the edited cells, and a round trip without
// edits must write no clip. Each test skips when its program is missing.
//
// LibreOffice's CSV filter options are one token string, found by trying
// them on LibreOffice 7.4: on import ("CSV:" as --infilter) 1 the separator
// (44 comma, 59 semicolon), 2 the text delimiter (34 "), 3 the character set
// (76 UTF-8, 1 Windows-1252, 65535 UTF-16 with a byte-order mark), 4 the
// first line read, 5 the column formats (empty: standard), 6 the language
// (1033 English, USA), 7 quoted cells as text, 8 detect special numbers
// (dates and times beside plain numbers: with it, 09:14:00 is saved as
// 09:14:00 AM, 00:00:00 as 12:00:00 AM). On export (after the filter name
// "Text - txt - csv (StarCalc)") tokens 1 to 3 and 6 mean the same, 7 quotes
// every text cell, 9 saves cells as shown. Version 7.4 has no token for a
// UTF-8 byte-order mark (a later version adds token 14); its UTF-16 writes
// one. Each run has a profile of its own (-env:UserInstallation), so that
// tests can run in parallel without handing work to one another's office.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exthdr/codec_ext_header.h"
#include "tests/support/child_run.h"
#include "tests/support/debian_python.h"
#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

using nlohmann::json;

const char* const kLibreOffice = "soffice";
const char* const kGnumeric = "ssconvert";

// The program's full path, found on PATH; empty when it is not there.
std::string Program(const std::string& name) {
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

bool HasPython() { return !Program(testing_support::kDebianPython).empty(); }

bool HasPandas() {
    if (!HasPython()) return false;
    const std::string command = std::string(testing_support::kDebianPython) + " -c 'import pandas' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// The edits every round trip makes: a number, a text beyond ASCII (within
// Windows-1252, so that a file saved in it can carry the edit), a date, a
// text of two lines and a time. As CSV text, as typed into a sheet's cells,
// and as the clips hold them afterwards.
struct CellEdit {
    const char* clip;
    const char* column;
    const char* csv;
    const char* typed;  // sheet_tools.py ods-edit's KIND:VALUE
    json stored;
};
const CellEdit kEdits[] = {
    {"a.avi", "TAKE", "4", "same:4", 4},
    {"a.avi", "REEL", "Zo\xC3\xAB \xC3\x91" "and\xC3\xBA", "same:Zo\xC3\xAB \xC3\x91" "and\xC3\xBA",
     "Zo\xC3\xAB \xC3\x91" "and\xC3\xBA"},  // Zoë Ñandú
    {"a.avi", "DATE", "2025-03-01", "date:2025-03-01", "2025-03-01"},
    {"b.avi", "LOGC", "first line\\nsecond line", "same:first line\\nsecond line", "first line\nsecond line"},
    {"b.avi", "TIME", "10:30:00", "same:10:30:00", "10:30:00"},
};

class SpreadsheetRoundTrip : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        // A current clip with a text beyond ASCII, one of two lines, and a
        // date and time; one whose date and time are unset; and one of
        // another codec, whose row is empty, so that a data frame takes
        // the number columns for floats.
        avi::ClipLayout a;
        a.fillRecord = [](CodecExtHeader& r) {
            r.set_timecode("01:00:00:00");
            r.set_reel_name("Caf\xC3\xA9 \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC");  // Café ß 日本
            r.set_log_comment("line one\nline two");
            r.set_take_number(3);
            r.set_scene_number(42);
            r.set_shot_year(2024);
            r.set_shot_month(5);
            r.set_shot_day(2);
            r.set_shot_hour(9);
            r.set_shot_minute(14);
            r.set_white_balance(0, 1.0f);
            r.set_white_balance(1, 1.245f);
            r.set_white_balance(2, 1.245f);
            r.set_white_balance(3, 2.344f);
            r.set_look_file_code(0xAB12CD34u);
            r.set_process_flags(9);
        };
        avi::ClipLayout b;
        b.fillRecord = [](CodecExtHeader& r) {
            r.set_reel_name("B002");
            r.set_take_number(12);
        };
        avi::ClipLayout other;
        other.handler = "XVID";
        for (const auto& [name, layout] : {std::pair{"a.avi", a}, std::pair{"b.avi", b}, std::pair{"c.avi", other}}) {
            clips_.push_back(Put(name, avi::BuildClip(layout).bytes));
        }
        const ToolRun exported = FinishTool(StartTool(dir_, {"*.avi", "--report", "--csv"}, dir_ / "card.csv"));
        ASSERT_EQ(exported.exitValue, 0);
        before_ = Fields();
        ASSERT_EQ(before_.size(), 3u);
    }

    // Every clip's fields and the rest of what a report says of it, by full
    // name; the report's text is left out, as it repeats the fields.
    std::map<std::string, json> Fields() const {
        const ToolRun run = Run({"*.avi", "--report", "--json"});
        std::map<std::string, json> byName;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            json object = json::parse(line);
            if (object.contains("run")) continue;
            object.erase("messages");
            byName[object["file"].get<std::string>()] = object;
        }
        return byName;
    }

    // Runs a program in the test's directory; fails the test when it does
    // not end well within the limit.
    bool RunProgram(const std::vector<std::string>& args, unsigned limitSeconds = 120) const {
        const std::string path = Program(args[0]);
        std::vector<std::string> command = args;
        command[0] = path;
        std::vector<char*> argv;
        for (std::string& a : command) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string directory = dir_.string();
        const testing_support::ChildRun run = testing_support::RunInChild(
            [&] {
                ::dup2(STDOUT_FILENO, STDERR_FILENO);
                if (::chdir(directory.c_str()) != 0) return 126;
                ::execv(argv[0], argv.data());
                return 127;
            },
            limitSeconds);
        std::string line;
        for (const std::string& a : args) line += a + " ";
        EXPECT_TRUE(run.ended && run.exitValue == 0) << line << "\n" << run.out;
        return run.ended && run.exitValue == 0;
    }

    bool Edit(const char* how, const fs::path& from, const fs::path& to) const {
        fs::path in = from;
        for (const char* clip : {"a.avi", "b.avi"}) {
            std::vector<std::string> args = {testing_support::kDebianPython, SPREADSHEET_TOOLS, how, in.string(),
                                              to.string(), clip};
            for (const CellEdit& e : kEdits) {
                if (std::string(e.clip) != clip) continue;
                args.push_back(std::string(e.column) + "=" + (std::string(how) == "csv-edit" ? e.csv : e.typed));
            }
            if (!RunProgram(args)) return false;
            in = to;
        }
        return true;
    }

    // A LibreOffice conversion, with a profile of the test's own.
    bool Office(const std::vector<std::string>& options, const std::vector<fs::path>& files,
                const fs::path& outdir) const {
        std::vector<std::string> args = {kLibreOffice, "-env:UserInstallation=file://" + (dir_ / "profile").string(),
                                         "--headless", "--norestore"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"--outdir", outdir.string()});
        for (const fs::path& f : files) args.push_back(f.string());
        return RunProgram(args);
    }

    std::string Text(const fs::path& file) const {
        const avi::Bytes bytes = ReadFile(file);
        return std::string(bytes.begin(), bytes.end());
    }

    // The unedited file taken back: no clip written, nothing said but the
    // clips' "opened" lines.
    void ExpectNoClipWritten(const fs::path& csv, const std::vector<std::string>& extra = {}) {
        std::vector<avi::Bytes> bytes;
        std::vector<fs::file_time_type> times;
        for (const fs::path& clip : clips_) {
            bytes.push_back(ReadFile(clip));
            times.push_back(Backdate(clip));
        }
        std::vector<std::string> args = {"*.avi", "--tags-from=" + csv.string(), "--strict"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ToolRun run = Run(args);
        EXPECT_EQ(run.exitValue, 0) << run.out;
        EXPECT_EQ(run.out, Opened(dir_, "a.avi") + Opened(dir_, "b.avi") + Opened(dir_, "c.avi"));
        for (std::size_t i = 0; i < clips_.size(); ++i) {
            EXPECT_EQ(Difference(ReadFile(clips_[i]), bytes[i]), "") << clips_[i];
            EXPECT_EQ(fs::last_write_time(clips_[i]), times[i]) << clips_[i];
        }
        EXPECT_EQ(Fields(), before_);
    }

    // The edited file taken back: the edited cells changed, nothing else.
    void ExpectExactlyTheEdits(const fs::path& csv, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"*.avi", "--tags-from=" + csv.string(), "--strict"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ToolRun run = Run(args);
        EXPECT_EQ(run.exitValue, 0) << run.out;
        std::map<std::string, json> expected = before_;
        for (const CellEdit& e : kEdits) expected.at(ExpectedFullName(dir_, e.clip))[e.column] = e.stored;
        const std::map<std::string, json> after = Fields();
        for (const auto& [name, object] : expected) {
            EXPECT_EQ(after.at(name), object) << name << "\n" << Text(csv);
        }
    }

    std::vector<fs::path> clips_;
    std::map<std::string, json> before_;
};

// ---- LibreOffice Calc -------------------------------------------------------

struct OfficeCase {
    const char* name;
    const char* import;  // the CSV filter's options as the sheet is opened
    const char* save;    // and as it is saved
    std::vector<std::string> args;  // the tool's, beside --tags-from
    std::string shows;   // what the saved unedited file holds, to show the options took
    std::vector<std::string> exportAs = {};  // the export's form, beside --report --csv
};

void PrintTo(const OfficeCase& c, std::ostream* os) { *os << c.name; }

class OfficeRoundTrip : public SpreadsheetRoundTrip, public testing::WithParamInterface<OfficeCase> {};

TEST_P(OfficeRoundTrip, ChangesExactlyTheEditedCells) {
    if (Program(kLibreOffice).empty() || !HasPython()) GTEST_SKIP() << "LibreOffice or Debian's python3 is missing";
    const OfficeCase& c = GetParam();
    if (!c.exportAs.empty()) {
        std::vector<std::string> args = {"*.avi", "--report"};
        args.insert(args.end(), c.exportAs.begin(), c.exportAs.end());
        ASSERT_EQ(FinishTool(StartTool(dir_, args, dir_ / "card.csv")).exitValue, 0);
        ASSERT_EQ(Text(dir_ / "card.csv").rfind("\xEF\xBB\xBF" "file", 0), 0u);
    }
    ASSERT_TRUE(Office({std::string("--infilter=CSV:") + c.import, "--convert-to", "ods"}, {dir_ / "card.csv"},
                       dir_ / "sheet"));
    ASSERT_TRUE(Edit("ods-edit", dir_ / "sheet" / "card.ods", dir_ / "sheet" / "edited.ods"));
    ASSERT_TRUE(Office({"--convert-to", std::string("csv:Text - txt - csv (StarCalc):") + c.save},
                       {dir_ / "sheet" / "card.ods", dir_ / "sheet" / "edited.ods"}, dir_ / "saved"));
    EXPECT_NE(Text(dir_ / "saved" / "card.csv").find(c.shows), std::string::npos) << Text(dir_ / "saved" / "card.csv");
    // A mark read as text would stand in the first cell.
    if (!c.exportAs.empty()) {
        EXPECT_EQ(Text(dir_ / "saved" / "card.csv").rfind("file", 0), 0u);
    }
    ExpectNoClipWritten(dir_ / "saved" / "card.csv", c.args);
    ExpectExactlyTheEdits(dir_ / "saved" / "edited.csv", c.args);
}

INSTANTIATE_TEST_SUITE_P(
    Options, OfficeRoundTrip,
    testing::Values(
        OfficeCase{"Comma", "44,34,76,1,,1033,false,false", "44,34,76,1,,1033,false,true,true", {},
                   ",09:14:00,Caf\xC3\xA9 \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC,\"line one\nline two\",3,"},
        OfficeCase{"Semicolon", "44,34,76,1,,1033,false,false", "59,34,76,1,,1033,false,true,true", {},
                   ";09:14:00;"},
        OfficeCase{"QuoteEveryText", "44,34,76,1,,1033,false,false", "44,34,76,1,,1033,true,true,true", {},
                   ",\"09:14:00\",\"Caf"},
        OfficeCase{"Utf16", "44,34,76,1,,1033,false,false", "44,34,65535,1,,1033,false,true,true", {},
                   std::string("\xFF\xFE" "f\0i\0l\0e\0", 10)},
        OfficeCase{"Windows1252", "44,34,76,1,,1033,false,false", "44,34,1,1,,1033,false,true,true",
                   {"--csv-charset=windows-1252"}, ",Caf\xE9 \xDF ??,"},
        OfficeCase{"NumbersDetected", "44,34,76,1,,1033,false,true", "44,34,76,1,,1033,false,true,true", {},
                   ",09:14:00 AM,"},
        // The spreadsheet form (mark, CRLF), opened and saved with its own
        // separator.
        OfficeCase{"ExcelComma", "44,34,76,1,,1033,false,false", "44,34,76,1,,1033,false,true,true", {},
                   ",09:14:00,Caf\xC3\xA9 \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC,\"line one\nline two\",3,", {"--csv=excel"}},
        OfficeCase{"ExcelSemicolon", "59,34,76,1,,1033,false,false", "59,34,76,1,,1033,false,true,true", {},
                   ";09:14:00;Caf\xC3\xA9 \xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC;\"line one\nline two\";3;",
                   {"--csv=excel", "--csv-delimiter=;"}}),
    [](const testing::TestParamInfo<OfficeCase>& info) { return std::string(info.param.name); });

// A date typed into the sheet in the locale's form is saved so (03/01/25):
// refused, and the whole file with it.
TEST_F(SpreadsheetRoundTrip, OfficeDateInTheLocalesFormIsRefused) {
    if (Program(kLibreOffice).empty() || !HasPython()) GTEST_SKIP() << "LibreOffice or Debian's python3 is missing";
    ASSERT_TRUE(Office({"--infilter=CSV:44,34,76,1,,1033,false,false", "--convert-to", "ods"}, {dir_ / "card.csv"},
                       dir_ / "sheet"));
    ASSERT_TRUE(RunProgram({testing_support::kDebianPython, SPREADSHEET_TOOLS, "ods-edit",
                            (dir_ / "sheet" / "card.ods").string(), (dir_ / "sheet" / "edited.ods").string(), "a.avi",
                            "TAKE=same:4", "DATE=typed-date:2025-01-03"}));
    ASSERT_TRUE(Office({"--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true"},
                       {dir_ / "sheet" / "edited.ods"}, dir_ / "saved"));
    std::vector<avi::Bytes> bytes;
    for (const fs::path& clip : clips_) bytes.push_back(ReadFile(clip));
    const ToolRun run = Run({"*.avi", "--tags-from=saved/edited.csv"});
    EXPECT_EQ(run.exitValue, 2);
    EXPECT_NE(run.out.find("saved/edited.csv line 2: DATE \"01/03/25"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\": day and month could be either way round: write it as yyyy-mm-dd\n"), std::string::npos)
        << run.out;
    for (std::size_t i = 0; i < clips_.size(); ++i) EXPECT_EQ(Difference(ReadFile(clips_[i]), bytes[i]), "");
}

// ---- Gnumeric ---------------------------------------------------------------

TEST_F(SpreadsheetRoundTrip, GnumericChangesExactlyTheEditedCells) {
    if (Program(kGnumeric).empty() || !HasPython()) GTEST_SKIP() << "ssconvert or Debian's python3 is missing";
    fs::create_directories(dir_ / "sheet");
    ASSERT_TRUE(RunProgram({kGnumeric, "card.csv", "sheet/card.ods"}));
    ASSERT_TRUE(Edit("ods-edit", dir_ / "sheet" / "card.ods", dir_ / "sheet" / "edited.ods"));
    ASSERT_TRUE(RunProgram({kGnumeric, "sheet/card.ods", "sheet/card.csv"}));
    ASSERT_TRUE(RunProgram({kGnumeric, "sheet/edited.ods", "sheet/edited.csv"}));
    EXPECT_NE(Text(dir_ / "sheet" / "card.csv").find(",2024/05/02,09:14:00,"), std::string::npos)
        << Text(dir_ / "sheet" / "card.csv");
    ExpectNoClipWritten(dir_ / "sheet" / "card.csv");
    ExpectExactlyTheEdits(dir_ / "sheet" / "edited.csv");
}

// ---- pandas -----------------------------------------------------------------

struct FrameCase {
    const char* name;
    std::vector<std::string> options;  // sheet_tools.py pandas's
    std::string shows;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class PandasRoundTrip : public SpreadsheetRoundTrip, public testing::WithParamInterface<FrameCase> {};

// read_csv, then to_csv: the empty row of the other codec's clip makes
// every number column a float (3.0), and to_csv() adds the row numbers in a
// column without a name.
TEST_P(PandasRoundTrip, ChangesExactlyTheEditedCells) {
    if (!HasPandas()) GTEST_SKIP() << "pandas for Debian's python3 is missing";
    const FrameCase& c = GetParam();
    const auto frame = [&](const fs::path& from, const fs::path& to) {
        std::vector<std::string> args = {testing_support::kDebianPython, SPREADSHEET_TOOLS, "pandas", from.string(),
                                          to.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        return RunProgram(args);
    };
    ASSERT_TRUE(frame(dir_ / "card.csv", dir_ / "same.csv"));
    ASSERT_TRUE(Edit("csv-edit", dir_ / "card.csv", dir_ / "edited-text.csv"));
    ASSERT_TRUE(frame(dir_ / "edited-text.csv", dir_ / "edited.csv"));
    EXPECT_NE(Text(dir_ / "same.csv").find(c.shows), std::string::npos) << Text(dir_ / "same.csv");
    ExpectNoClipWritten(dir_ / "same.csv");
    ExpectExactlyTheEdits(dir_ / "edited.csv");
}

INSTANTIATE_TEST_SUITE_P(Defaults, PandasRoundTrip,
                         testing::Values(FrameCase{"WithIndex", {}, ",file,version,"},
                                         FrameCase{"WithoutIndex", {"--no-index"}, ",3.0,0.0,42.0,"},
                                         FrameCase{"WithoutIndexWithBom", {"--no-index", "--bom"},
                                                   "\xEF\xBB\xBF" "file,version,"}),
                         [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sw::e2e

// --report --csv through the built program, read back by Python's csv
// module: the cells a spreadsheet sees are the values the clips hold.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/support/debian_python.h"
#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

using avi::ClipLayout;
using Rows = std::vector<std::vector<std::string>>;

// The file read as Python's csv module reads it (a byte-order mark taken
// as one), handed back as JSON.
Rows PythonCsvRows(const fs::path& file, char separator = ',') {
    const std::string command =
        std::string(testing_support::kDebianPython) +
        " -c \"import csv, json, sys; "
        "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8-sig'), "
        "delimiter=sys.argv[2]))))\" '" +
        file.string() + "' '" + separator + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << testing_support::kDebianPython << " could not be started";
        return {};
    }
    std::string out;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    EXPECT_EQ(::pclose(pipe), 0) << testing_support::kDebianPython
                                 << " (Debian's python3, which tools/test_all.sh installs) failed on " << file;
    return out.empty() ? Rows{} : nlohmann::json::parse(out).get<Rows>();
}

const std::vector<std::string> kHeader = {"file", "version", "TIMC", "DATE", "TIME", "REEL", "LOGC", "TAKE", "SHOT",
                                          "SCEN", "CAMR", "PROJ", "WBAL", "COLM", "LCRC", "PRCS", "BFMT"};

ClipLayout Tricky() {
    ClipLayout layout;
    layout.fillRecord = [](CodecExtHeader& r) {
        r.set_timecode("01:00:00:00");
        r.set_reel_name(" A;001 ");
        r.set_log_comment("wide, \"then\"\nclose");
        r.set_take_number(7);
        r.set_project_number(4294967295u);
        r.set_shot_year(2024);
        r.set_shot_month(2);
        r.set_shot_day(29);
        r.set_shot_hour(23);
        r.set_shot_minute(59);
        r.set_shot_second(58);
        for (std::size_t i = 0; i < 12; ++i) r.set_color_matrix(i, 0.1f * static_cast<float>(i) - 0.3f);
        r.set_white_balance(0, 1.0f);
        r.set_white_balance(1, 1.245f);
        r.set_white_balance(2, 1.3f);  // the greens differ: all four shown
        r.set_white_balance(3, 2.344f);
        r.set_look_file_code(0xAB12CD34u);
        r.set_process_flags(9);
        r.set_bfmt(3);
    };
    return layout;
}

std::vector<float> Floats(const std::string& cell) {
    std::vector<float> values;
    const char* p = cell.c_str();
    for (char* end = nullptr;; p = end) {
        const float v = std::strtof(p, &end);
        if (end == p) break;
        values.push_back(v);
    }
    return values;
}

using CsvExport = E2eTest;

TEST_F(CsvExport, OneRowPerClipWhoseCellsReadBackToTheStoredValues) {
    ClipLayout old = Tricky();
    old.recordSize = 600;
    old.recordVersion = 3;
    ClipLayout other;
    other.handler = "XVID";
    const fs::path tricky = Put("tricky.avi", avi::BuildClip(Tricky()).bytes);
    fs::permissions(tricky, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Put("old.avi", avi::BuildClip(old).bytes);
    Put("other.avi", avi::BuildClip(other).bytes);
    fs::create_directory(dir_ / "folder.avi");  // no clip: no row, and its message is not in the export
    // Read as the program wrote it: a Windows console's text mode would
    // have put a CR into the cell that holds a line break.
    const fs::path exported = dir_ / "export.csv";
    const ToolRun run = FinishTool(StartTool(dir_, {"*.avi", "--report", "--csv"}, exported));
    EXPECT_EQ(run.exitValue, 0);
    EXPECT_EQ(run.out.find("Could not"), std::string::npos) << run.out;
    Rows rows = PythonCsvRows(exported);
    ASSERT_EQ(rows.size(), 4u) << run.out;
    EXPECT_EQ(rows[0], kHeader);
    std::map<std::string, std::vector<std::string>> byName;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), kHeader.size()) << i;
        byName[rows[i][0]] = rows[i];
    }

    const std::vector<std::string>& t = byName["tricky.avi"];
    ASSERT_FALSE(t.empty()) << run.out;
    const std::vector<std::string> expected = {
        "tricky.avi", "7", "01:00:00:00", "2024-02-29", "23:59:58", " A;001 ",
        "wide, \"then\"\nclose", "7", "0", "0", "0", "4294967295", t[12], t[13], "0xAB12CD34", "9", "3"};
    EXPECT_EQ(t, expected);
    const std::vector<float> gains = Floats(t[12]);
    EXPECT_EQ(gains, (std::vector<float>{1.0f, 1.245f, 1.3f, 2.344f})) << t[12];
    const std::vector<float> matrix = Floats(t[13]);
    ASSERT_EQ(matrix.size(), 12u) << t[13];
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(matrix[i], 0.1f * static_cast<float>(i) - 0.3f) << i;

    // Fields a version-3 record does not reach are empty; so is every
    // field of a clip without this codec's record, and its version.
    const std::vector<std::string>& o = byName["old.avi"];
    ASSERT_FALSE(o.empty());
    EXPECT_EQ(o[1], "3");
    EXPECT_EQ(o[6], "wide, \"then\"\nclose");
    for (std::size_t i : {3u, 4u, 7u, 8u, 9u, 10u, 11u, 12u, 14u, 15u, 16u}) EXPECT_EQ(o[i], "") << kHeader[i];
    const std::vector<std::string>& x = byName["other.avi"];
    ASSERT_FALSE(x.empty());
    EXPECT_EQ(std::vector<std::string>(x.begin() + 1, x.end()), std::vector<std::string>(kHeader.size() - 1));
}

// Each clip by the pattern's directory part as typed and the path below
// it; in full when asked. JSON keeps the full name.
TEST_F(CsvExport, NamesEachClipAsThePatternReachedIt) {
    const avi::Bytes clip = avi::BuildClip({}).bytes;
    Put("A001/clip.avi", clip);
    Put("A001/B/deep.avi", clip);
    const std::string sep = UnderWine() ? "\\" : "/";
    const std::string typedAbsolute = ExpectedFullName(dir_ / "A001", "*.avi");
    const std::string full = ExpectedFullName(dir_ / "A001", "clip.avi");
    const std::string fullDeep = ExpectedFullName(dir_ / "A001" / "B", "deep.avi");
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{"A001/*.avi"}, {"A001/clip.avi"}},
        {{"A001/*.avi", "-r"}, {"A001/clip.avi", "A001/B" + sep + "deep.avi"}},
        {{"./A001/*.avi"}, {"./A001/clip.avi"}},
        {{"A001\\*.avi"}, {"A001\\clip.avi"}},  // as typed, where both separate
        {{"*.avi", "-r"}, {"A001" + sep + "clip.avi", "A001" + sep + "B" + sep + "deep.avi"}},
        {{typedAbsolute, "-r"}, {full, fullDeep}},
        {{"A001/*.avi", "-r", "--csv-names=full"}, {full, fullDeep}},
        {{"A001/*.avi", "--csv-names=typed"}, {"A001/clip.avi"}},
    };
    for (const auto& [args, names] : cases) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> line = args;
        line.insert(line.end(), {"--report", "--csv"});
        const ToolRun run = Run(line);
        EXPECT_EQ(run.exitValue, 0);
        std::vector<std::string> shown;
        std::istringstream rows(run.out);
        std::string row;
        std::getline(rows, row);
        while (std::getline(rows, row)) shown.push_back(row.substr(0, row.find(',')));
        EXPECT_EQ(shown, names) << run.out;
    }
    const ToolRun json = Run({"A001/*.avi", "--report", "--json"});
    EXPECT_NE(json.out.find("\"file\":" + nlohmann::json(full).dump()), std::string::npos) << json.out;
}

// --csv=excel: a byte-order mark and CRLF, with a comma or the semicolon
// asked for; the cells a reader takes from it are the plain export's, and
// the import takes it back without writing a clip.
TEST_F(CsvExport, TheSpreadsheetFormReadsAsThePlainOneAndComesBackUnchanged) {
    Put("tricky.avi", avi::BuildClip(Tricky()).bytes);
    ClipLayout old = Tricky();
    old.recordSize = 600;
    old.recordVersion = 3;
    Put("old.avi", avi::BuildClip(old).bytes);
    ASSERT_EQ(FinishTool(StartTool(dir_, {"*.avi", "--report", "--csv"}, dir_ / "plain.csv")).exitValue, 0);
    const Rows plain = PythonCsvRows(dir_ / "plain.csv");
    ASSERT_EQ(plain.size(), 3u);
    const avi::Bytes plainBytes = ReadFile(dir_ / "plain.csv");
    EXPECT_EQ(std::string(plainBytes.begin(), plainBytes.end()).find('\r'), std::string::npos);
    struct Case {
        std::vector<std::string> options;
        char separator;
    };
    const Case cases[] = {
        {{"--csv=excel"}, ','},
        {{"--csv=excel", "--csv-delimiter=;"}, ';'},
        {{"--csv-delimiter=semicolon", "--csv=excel"}, ';'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.back());
        std::vector<std::string> line = {"*.avi", "--report"};
        line.insert(line.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(FinishTool(StartTool(dir_, line, dir_ / "sheet.csv")).exitValue, 0);
        const avi::Bytes bytes = ReadFile(dir_ / "sheet.csv");
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(text.rfind(std::string("\xEF\xBB\xBF" "file") + c.separator + "version" + c.separator + "TIMC", 0), 0u)
            << text;
        // Every row ends in CRLF; the comment's own line break stays LF.
        std::size_t crlf = 0;
        for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++crlf;
        EXPECT_EQ(crlf, plain.size()) << text;
        EXPECT_NE(text.find("\"wide, \"\"then\"\"\nclose\""), std::string::npos) << text;
        EXPECT_EQ(PythonCsvRows(dir_ / "sheet.csv", c.separator), plain);

        const avi::Bytes tricky = ReadFile(dir_ / "tricky.avi");
        const fs::file_time_type time = Backdate(dir_ / "tricky.avi");
        const ToolRun back = Run({"tricky.avi", "--tags-from=sheet.csv", "--strict"});
        EXPECT_EQ(back.exitValue, 1) << back.out;  // old.avi's row names no clip of this run
        EXPECT_EQ(back.out.find("sheet.csv line "), 0u) << back.out;
        EXPECT_NE(back.out.find(": no clip is named \"old.avi\"\n" + Opened(dir_, "tricky.avi")), std::string::npos)
            << back.out;
        EXPECT_EQ(back.out.find("Added"), std::string::npos) << back.out;
        EXPECT_EQ(Difference(ReadFile(dir_ / "tricky.avi"), tricky), "");
        EXPECT_EQ(fs::last_write_time(dir_ / "tricky.avi"), time);
    }
}

TEST_F(CsvExport, NeedsReportAndCannotShareStandardOutputWithJson) {
    const avi::Bytes old = avi::BuildClip(avi::OldRecordLayout()).bytes;
    const fs::path clip = Put("clip.avi", old);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"clip.avi", "--csv"}, std::vector<std::string>{"clip.avi", "--report", "--csv", "--json"}}) {
        const ToolRun run = Run(args);
        EXPECT_EQ(run.exitValue, 2) << run.out;
        EXPECT_EQ(Difference(ReadFile(clip), old), "");
    }
}

}  // namespace
}  // namespace sw::e2e

#include "driver/options.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/version.h"
#include "fields/field_table.h"
#include "fields/field_value.h"
#include "metadata/tag_argument.h"
#include "metaio/cell_check.h"
#include "metaio/clip_fields.h"
#include "metaio/csv.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "seal/built_in.h"

namespace sw {

namespace {

using events::Message;

// ---- the long options ----------------------------------------------------------

// Optional: the option alone, or with "=" and a value.
enum class Takes { Nothing, Value, Optional };

struct LongOptionRule {
    std::string_view name;
    Takes takes;
    std::string_view valueName;  // for the help text
    std::string_view description;
    // With the value after "="; the option alone where it takes nothing.
    void (*apply)(Options& options, std::string_view value);
    // An optional value's option given alone.
    void (*applyAlone)(Options& options) = nullptr;
};

// Whole seconds or a decimal fraction of them ("2", "0.5"), up to a day:
// far enough for any run that is waited on, near enough that a slip of the
// finger cannot make one wait for ever.
void ApplyLockWait(Options& options, std::string_view value) {
    constexpr std::int64_t MAX_MS = 24 * 3600 * 1000;
    std::int64_t ms = 0;
    std::size_t i = 0;
    bool digits = false;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        ms = std::min<std::int64_t>(ms * 10 + (value[i] - '0') * 1000, MAX_MS + 1);
        digits = true;
    }
    if (i < value.size() && value[i] == '.') {
        std::int64_t scale = 100;
        for (++i; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i, scale /= 10) {
            ms += (value[i] - '0') * scale;
            digits = true;
        }
    }
    if (!digits || i != value.size() || ms > MAX_MS) {
        options.unusable = events::Make(Message::LockWaitNotSeconds);
        return;
    }
    options.lockWaitGiven = std::chrono::milliseconds(ms);
}

// A whole number of clips from 1 to MAX_JOBS: past a few dozen every slow
// drive is kept busy, and a typing slip must not open thousands of files.
void ApplyJobs(Options& options, std::string_view value) {
    unsigned jobs = 0;
    bool digits = !value.empty();
    for (const char c : value) {
        if (c < '0' || c > '9') {
            digits = false;
            break;
        }
        jobs = std::min(jobs * 10 + static_cast<unsigned>(c - '0'), MAX_JOBS + 1);
    }
    if (!digits || jobs < 1 || jobs > MAX_JOBS) {
        options.unusable = events::Make(Message::JobsNotANumber, MAX_JOBS);
        return;
    }
    options.jobs = jobs;
}

constexpr LongOptionRule OPTION_RULES[] = {
    {"help", Takes::Nothing, "", "this text (also -h, -? or -help alone)",
     [](Options& o, std::string_view) { o.help = true; }},
    {"version", Takes::Nothing, "", "the version",
     [](Options& o, std::string_view) { o.version = true; }},
    {"recursive", Takes::Nothing, "", "the same as -r",
     [](Options& o, std::string_view) { o.recursive = true; }},
    {"lock-wait", Takes::Value, "SECONDS", "wait so long for a clip another run is editing (default 30)",
     ApplyLockWait},
    {"jobs", Takes::Value, "N", "work on N clips at once, output as one at a time (default 1)", ApplyJobs},
    {"dry-run", Takes::Nothing, "", "do everything but write, then show each field a run would change",
     [](Options& o, std::string_view) { o.dryRun = true; }},
    {"strict", Takes::Nothing, "", "read the line strictly, then exit 1 when something was refused, 2 when something failed",
     [](Options& o, std::string_view) { o.strict = true; }},
    {"summary", Takes::Nothing, "", "end with a count of clips written, unchanged, skipped, failed",
     [](Options& o, std::string_view) { o.summary = true; }},
    {"report", Takes::Nothing, "", "show what every clip holds; nothing is changed",
     [](Options& o, std::string_view) { o.report = true; }},
    {"keep-size", Takes::Nothing, "", "leave the announced frame size alone; tags and upgrades still run",
     [](Options& o, std::string_view) { o.keepSize = true; }},
    {"undo-log", Takes::Value, "FILE", "before writing a clip, append what puts it back to FILE",
     [](Options& o, std::string_view v) { o.undoLog = v; }},
    {"undo", Takes::Value, "FILE", "put back every clip that FILE logged, newest edit first",
     [](Options& o, std::string_view v) { o.undo = v; }},
    {"json", Takes::Nothing, "", "JSON Lines on standard output: one object per clip, one for the run",
     [](Options& o, std::string_view) { o.json = true; }},
    {"csv", Takes::Optional, "excel", "with --report: one CSV row per clip; =excel: as a spreadsheet saves one",
     [](Options& o, std::string_view form) {
         if (form == "excel") {
             o.csv = o.csvExcel = true;
         } else {
             o.unusable = events::Make(Message::CsvFormUnknown);
         }
     },
     // The later form given wins, as with every other option.
     [](Options& o) {
         o.csv = true;
         o.csvExcel = false;
     }},
    {"csv-delimiter", Takes::Value, "';'", "with --csv=excel: the separator, ',' (the default) or ';'",
     [](Options& o, std::string_view separator) {
         // The words too, as a ";" typed bare ends the shell's command.
         if (separator == "," || separator == "comma") {
             o.csvDelimiter = ',';
         } else if (separator == ";" || separator == "semicolon") {
             o.csvDelimiter = ';';
         } else {
             o.unusable = events::Make(Message::CsvDelimiterUnknown);
         }
     }},
    {"csv-names", Takes::Value, "typed|full",
     "with --csv: name each clip as the pattern reached it (the default) or in full",
     [](Options& o, std::string_view names) {
         if (names == "typed") {
             o.csvNames = metaio::CsvNames::AsReached;
         } else if (names == "full") {
             o.csvNames = metaio::CsvNames::Full;
         } else {
             o.unusable = events::Make(Message::CsvNamesUnknown);
         }
     }},
    {"tags-from", Takes::Value, "FILE", "set each clip's fields from its row of a CSV file, as --report --csv writes one",
     [](Options& o, std::string_view value) { o.tagsFrom = std::string(value); }},
    {"files-from", Takes::Value, "FILE", "process exactly the files FILE names, one a line (- for standard input)",
     [](Options& o, std::string_view value) { o.filesFrom = std::string(value); }},
    {"null", Takes::Nothing, "", "with --files-from: the names end with a NUL byte, as find -print0 writes them",
     [](Options& o, std::string_view) { o.nullSeparated = true; }},
    {"csv-charset", Takes::Value, "NAME", "with --tags-from: the file's code page, windows-1252 or latin1",
     [](Options& o, std::string_view value) {
         if (const std::optional<metaio::Charset> charset = metaio::CharsetFromName(value)) {
             o.csvCharset = *charset;
         } else {
             o.unusable = events::Make(Message::CsvCharsetUnknown, metaio::CHARSET_NAMES);
         }
     }},
    {"sealed", Takes::Value, "edit|refuse",
     "a clip an ASC MHL history seals: edit it anyway, or leave it (the default under --strict)",
     [](Options& o, std::string_view value) { o.sealedGiven = std::string(value); }},
    {"verify-seal", Takes::Nothing, "", "hash each sealed clip first; leave it when it no longer matches its history",
     [](Options& o, std::string_view) { o.verifySeal = true; }},
};

const LongOptionRule* FindRule(std::string_view name) {
    for (const LongOptionRule& rule : OPTION_RULES) {
        if (rule.name == name) return &rule;
    }
    return nullptr;
}

// "--" alone has always been an ignored option and stays one.
bool IsLongOption(std::string_view argument) { return argument.size() > 2 && argument.substr(0, 2) == "--"; }

void TakeLongOption(Options& options, std::string_view argument) {
    const std::string_view body = argument.substr(2);
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const LongOptionRule* rule = FindRule(name);
    if (options.unusable) return;  // the first problem is the one reported
    if (rule == nullptr) {
        options.unusable = events::Make(Message::UnknownOption, name);
    } else if (rule->takes == Takes::Nothing && equals != std::string_view::npos) {
        options.unusable = events::Make(Message::OptionTakesNoValue, name);
    } else if (rule->takes == Takes::Value && (equals == std::string_view::npos || equals + 1 == body.size())) {
        options.unusable = events::Make(Message::OptionNeedsValue, name, name, rule->valueName);
    } else if (rule->takes == Takes::Optional && equals == std::string_view::npos) {
        rule->applyAlone(options);
    } else {
        rule->apply(options, equals == std::string_view::npos ? std::string_view() : body.substr(equals + 1));
    }
}

// ---- the old command line ------------------------------------------------------

// Only called when argument 1 exists. Arguments are kept whole, however
// long: a shortened directory or pattern would quietly search somewhere
// else than the user typed. A line whose list names the files has no file
// argument: its letters and tags begin at argument 1.
void TakeOldLine(Options& options) {
    const std::vector<std::string>& argv = options.rest;
    if (!options.filesFrom) {
        options.fileArgument = argv[1];
        platform::PathParts parts = platform::SplitPath(options.fileArgument);
        options.startDirectory = parts.drive + parts.directory;
        options.namePattern = parts.name + parts.extension;
    }

    std::size_t i = options.FirstLetter();
    for (; i < argv.size(); ++i) {
        const std::string& argument = argv[i];
        if (argument.empty() || argument[0] != '-') break;
        // Only the letter after the dash counts: "-recurse" is "-r".
        const char letter = argument.size() > 1 ? argument[1] : '\0';
        switch (letter) {
            case 'r': case 'R': options.recurse = true; options.recurseLetter = argument; break;
            case 'n': case 'N': options.sizeMode = SizeMode::New; options.sizeLetter = argument; break;
            case 'o': case 'O': options.sizeMode = SizeMode::Restore; options.sizeLetter = argument; break;
            case 'l': case 'L': options.listMetadata = true; break;
            default: break;
        }
    }
    options.tagArguments.assign(argv.begin() + static_cast<std::ptrdiff_t>(i), argv.end());
}

// ---- what the old reading would make of a line ----------------------------

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool IsDashWord(std::string_view argument) { return !argument.empty() && argument[0] == '-'; }

// The long options whose one-dash spelling is refused in every run: read
// by its second letter, "-report" recursed and "-overwrite" restored frame
// sizes. The list is fixed, so that no line that ran before is refused
// later by an option added since.
constexpr std::string_view DASH_SPELLINGS[] = {"dry-run", "report",  "json",    "csv",       "undo",
                                               "undo-log", "tags-from", "strict", "summary", "help",
                                               "version",  "lock-wait", "keep-size"};

// Where an option or a tag argument stands, never the file argument.
std::optional<events::Event> DashSpellingOfLongOption(const Options& o) {
    for (std::size_t i = o.FirstLetter(); i < o.rest.size(); ++i) {
        const std::string_view argument = o.rest[i];
        if (argument.size() < 2 || argument[0] != '-' || argument[1] == '-') continue;
        const std::size_t equals = argument.find('=');
        const std::string name = Lower(argument.substr(1, equals == std::string_view::npos ? std::string_view::npos
                                                                                          : equals - 1));
        if (std::find(std::begin(DASH_SPELLINGS), std::end(DASH_SPELLINGS), name) == std::end(DASH_SPELLINGS)) continue;
        std::string meant = "--" + name;
        if (equals != std::string_view::npos) meant += argument.substr(equals);
        return events::Make(Message::DashLongOption, argument, meant);
    }
    return std::nullopt;
}

// "-h", "-?" and "-help" alone, and "/?" where the system asks so, ask for
// the help rather than name a file.
bool AsksForHelpAlone(const Options& o) {
    if (o.rest.size() != 2 || o.AnyLongOption()) return false;
    const std::string& argument = o.rest[1];
    return argument == "-h" || argument == "-?" || argument == "-help" ||
           (argument == "/?" && platform::SlashQuestionAsksForHelp());
}

// The one-dash words a strict line takes: the letters and the words that
// spell them out, in any letter case.
std::optional<events::Event> StrictOptionProblem(const std::string& argument) {
    static constexpr std::string_view WORDS[] = {"-n", "-o", "-r", "-l", "-new", "-old", "-recursive", "-list"};
    const std::string word = Lower(argument);
    if (std::find(std::begin(WORDS), std::end(WORDS), word) != std::end(WORDS)) return std::nullopt;
    const char letter = word.size() > 1 ? word[1] : '\0';
    if (letter == 'n' || letter == 'o' || letter == 'r' || letter == 'l') {
        return events::Make(Message::StrictOptionTakenAs, argument, std::string{'-', letter});
    }
    return events::Make(Message::StrictOptionUnknown, argument);
}

std::string TagCodes() {
    std::string codes;
    for (fields::Tag tag : fields::ALL_TAGS) {
        if (!codes.empty()) codes += ", ";
        codes += fields::TagCode(tag);
    }
    return codes;
}

// A tag argument is taken only when it stores exactly what was typed,
// checked as a tags file's cell is (without the forms only a spreadsheet
// writes); what the lenient reading would have stored is named.
std::optional<events::Event> StrictTagProblem(const std::string& argument) {
    const TagReading reading = ReadTagArgument(argument.c_str());
    if (reading.is == TagReading::Is::Tag) {
        const fields::Tag tag = *reading.tag;
        const std::string_view typed = std::string_view(argument).substr(fields::TagCode(tag).size() + 1);
        if (typed.find('=') != std::string_view::npos) return events::Make(Message::StrictTagValueHasEquals, argument);
        const metaio::CellCheck checked = metaio::CheckArgumentValue(tag, typed, ArgumentTextCapacity(tag));
        if (!checked.value) {
            if (fields::Row(tag).layout.kind == fields::Kind::Text) {
                return events::Make(Message::StrictTagValueCut, argument, checked.reason);
            }
            if (!reading.value) return events::Make(Message::StrictTagValueNotStored, argument, checked.reason);
            return events::Make(Message::StrictTagValueStoredOtherwise, argument, checked.reason,
                                metaio::CsvValue(tag, *reading.value));
        }
        // The two readings agree wherever the check lets a value through;
        // should they ever part, the value is not stored as typed.
        if (!reading.value || !fields::SameBits(*checked.value, *reading.value)) {
            return events::Make(Message::StrictTagNotAsTyped, argument,
                                reading.value ? metaio::CsvValue(tag, *reading.value) : std::string("nothing"));
        }
        return std::nullopt;
    }
    if (argument.empty()) return events::Make(Message::StrictTagWithoutValue, "\"\"");
    const std::string code = argument.substr(0, argument.find('='));
    if (fields::TagFromCode(code)) return events::Make(Message::StrictTagWithoutValue, argument);
    for (fields::Tag tag : fields::ALL_TAGS) {
        if (Lower(code) == Lower(fields::TagCode(tag))) {
            return events::Make(Message::StrictTagMiscased, argument,
                                std::string(fields::TagCode(tag)) + argument.substr(code.size()));
        }
    }
    return events::Make(Message::StrictTagUnknown, argument, TagCodes());
}

// Every argument of the old line, left to right; the first problem is the
// one told.
std::optional<events::Event> StrictLineProblem(const Options& o, const FileArgumentFacts& facts) {
    if (!o.filesFrom && IsDashWord(o.fileArgument)) return events::Make(Message::StrictFileArgumentIsOption, o.fileArgument);
    if (facts.isDirectory) {
        return events::Make(Message::StrictFileArgumentIsDirectory, o.fileArgument,
                            platform::JoinDirectoryEntry(o.fileArgument, "*.avi"));
    }
    const std::size_t tagsFrom = o.rest.size() - o.tagArguments.size();
    for (std::size_t i = o.FirstLetter(); i < tagsFrom; ++i) {
        if (std::optional<events::Event> problem = StrictOptionProblem(o.rest[i])) return problem;
    }
    for (const std::string& argument : o.tagArguments) {
        if (IsDashWord(argument)) return events::Make(Message::StrictOptionAfterTags, argument, o.tagArguments[0]);
        if (std::optional<events::Event> problem = StrictTagProblem(argument)) return problem;
    }
    return std::nullopt;
}

}  // namespace

FileArgumentFacts LookAtFileArgument(const Options& options, platform::FileSystem& files) {
    FileArgumentFacts facts;
    // Only a strict line asks: any other reads the argument as it always did.
    if (!options.strict || options.rest.size() < 2 || options.fileArgument.empty()) return facts;
    facts.isDirectory = files.OpenDirectory(options.fileArgument).error == platform::FileError::None;
    return facts;
}

Options ParseCommandLine(int argc, const char* const* argv) {
    // Long options first, wherever they stand, so that the rest is read the
    // old way: a command line without them behaves exactly as it always has.
    Options options;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i] != nullptr ? std::string(argv[i]) : std::string();
        if (i == 0 || !IsLongOption(argument)) {
            options.rest.push_back(argument);
            continue;
        }
        ++options.longOptionsGiven;
        if (argument == "--json") options.jsonNamed = true;
        TakeLongOption(options, argument);
    }
    if (options.rest.size() >= 2) TakeOldLine(options);
    return options;
}

Plan Validate(const Options& o, const FileArgumentFacts& facts) {
    const auto refused = [](Message why, bool longOptions = false, bool afterBuffer = false) {
        return Plan{RunKind::Refused, events::Make(why), longOptions, afterBuffer};
    };
    // A line that cannot be run must not touch a file.
    if (o.unusable) return {RunKind::Refused, o.unusable, true, false};
    if (std::optional<events::Event> spelling = DashSpellingOfLongOption(o)) {
        return {RunKind::Refused, std::move(spelling), false, false};
    }
    // Options that each make sense but not together; the first such pair
    // is the one reported.
    if (o.csv && o.json) return refused(Message::CsvWithJson, true);
    if (o.tagsFrom && o.report) return refused(Message::TagsFromWithReport, true);
    if (o.csv && !o.report) return refused(Message::CsvWithoutReport, true);
    // Else --undo would write clips on a line that promises to change nothing.
    if (!o.undo.empty() && o.report) return refused(Message::UndoWithReport, true);
    if (!o.undo.empty() && o.tagsFrom) return refused(Message::UndoWithTagsFrom, true);
    if (o.csvCharset && !o.tagsFrom) return refused(Message::CsvCharsetWithoutTagsFrom, true);
    if (o.nullSeparated && !o.filesFrom) return refused(Message::NullWithoutFilesFrom, true);
    if (o.csvDelimiter && !o.csvExcel) return refused(Message::CsvDelimiterWithoutExcel, true);
    if (o.csvNames && !o.csv) return refused(Message::CsvNamesWithoutCsv, true);
    if (o.sealedGiven && *o.sealedGiven != "edit" && *o.sealedGiven != "refuse") {
        return refused(Message::SealedUnknown, true);
    }
    // A build without the seal check cannot keep these promises.
    if (!seal::SealsBuiltIn() && o.verifySeal) {
        return {RunKind::Refused, events::Make(Message::SealCheckNeeded, "verify-seal"), true, false};
    }
    if (!seal::SealsBuiltIn() && o.sealedGiven && *o.sealedGiven == "refuse") {
        return {RunKind::Refused, events::Make(Message::SealCheckNeeded, "sealed=refuse"), true, false};
    }
    if (o.help || AsksForHelpAlone(o)) return {RunKind::Help, std::nullopt, false, false};
    if (o.version) return {RunKind::Version, std::nullopt, false, false};
    if (!o.undo.empty()) {
        // Arguments beside it would look like a choice of clips, which the
        // log makes alone.
        if (o.rest.size() > 1 || !o.undoLog.empty() || o.filesFrom) return refused(Message::UndoWithArguments);
        return {RunKind::Undo, std::nullopt, false, false};
    }
    if (o.filesFrom) {
        // The list names the files; a word where the file argument stands,
        // which no tag argument can be (it holds no "="), would seem to add one.
        if (!o.tagArguments.empty() && o.tagArguments[0].find('=') == std::string::npos) {
            return {RunKind::Refused, events::Make(Message::FilesFromWithFileArgument, o.tagArguments[0]), false, false};
        }
        if (o.Recurse()) {
            return {RunKind::Refused,
                    events::Make(Message::FilesFromWithRecurse, o.recursive ? std::string("--recursive") : o.recurseLetter),
                    false, false};
        }
    } else if (o.rest.size() < 2) {
        return {RunKind::Usage, std::nullopt, false, true};
    }
    // A report changes nothing, and a tag argument could only seem to.
    if (o.report && !o.tagArguments.empty()) return refused(Message::ReportWithTags, false, true);
    // Either letter asks for the fix that --keep-size leaves out.
    if (o.keepSize && !o.sizeLetter.empty()) {
        return {RunKind::Refused, events::Make(Message::KeepSizeWithSizeLetter, o.sizeLetter), false, false};
    }
    if (o.strict) {
        if (std::optional<events::Event> problem = StrictLineProblem(o, facts)) {
            return {RunKind::Refused, std::move(problem), false, false};
        }
    }
    return {o.report ? RunKind::Report : RunKind::Edit, std::nullopt, false, true};
}

void TellUsage(events::Sink& events) {
    static const char* const head[] = {
        "usage:\n  Slatewright [infile.avi] (-n -o -r) (TAG4CC=string)\n",
        "    version=" SLATEWRIGHT_VERSION "\n\n",
        "  e.g. Slatewright yourpath/*.avi\n",
        "  e.g. Slatewright vqrx01.avi DATE=2007/01/02 CAMR=2 \"Director=Jane Sample\"\n",
        "  e.g. Slatewright vqrx02.avi TIME=15:24:05 SHOT=1 \"LOGC=New Shot\"\n",
        "  e.g. Slatewright *.avi -n  -- updates to the new header (-o = restore)\n",
        "  e.g. Slatewright *.avi -r  -- recurse directories below this\n\n",
        "  4CC codes:\n",
    };
    for (const char* text : head) events.Tell(events::Make(Message::UsageLine, text));
    // Each code's own fixed lines, in the table's order; a field without
    // any is not listed.
    for (const fields::FieldRow& row : fields::FIELDS) {
        if (!row.usage.empty()) events.Tell(events::Make(Message::UsageLine, row.usage));
    }
}

const std::vector<HelpExample> HELP_EXAMPLES = {
    {"slatewright 'day1/*.avi'", "upgrade every clip of day1"},
    {"slatewright 'clips/*.avi' -r", "... and of every directory below clips"},
    {"slatewright take3.avi TAKE=3 \"LOGC=New Shot\"", "store metadata"},
    {"slatewright take3.avi --report", "show what it holds"},
    {"slatewright 'half/*.avi' -o", "restore doubled Bayer frame sizes"},
    {"slatewright take3.avi -l", "list the first frame's metadata items"},
    {"slatewright 'day1/*.avi' REEL=A001 --keep-size", "tag (and upgrade) without touching any frame size"},
    {"slatewright 'day1/*.avi' TAKE=2 --dry-run --strict && slatewright 'day1/*.avi' TAKE=2 --strict",
     "write only when the dry run met nothing to refuse"},
    {"slatewright 'day1/*.avi' TAKE=4 --undo-log=day1.log", "keep what puts each clip back"},
    {"slatewright --undo=day1.log", "... and put them back"},
};

void TellHelp(events::Sink& events) {
    const auto line = [&events](std::string_view text) { events.Tell(events::Make(Message::HelpLine, text)); };
    const auto heading = [&events](std::string_view text) { events.Tell(events::Make(Message::HelpHeading, text)); };
    const auto entry = [&events](std::string_view left, std::string_view meaning) {
        events.Tell(events::Make(Message::HelpEntry, left, meaning));
    };
    line("Slatewright " SLATEWRIGHT_VERSION ": edits, in place and without changing a file's length, the record "
         "that the VQRX codec keeps in AVI clips");
    line("usage: slatewright FILE-OR-PATTERN [-n | -o] [-r] [-l] [TAG4CC=value ...] [--option ...]");
    line("  FILE-OR-PATTERN is a clip's name or a pattern of * and ? (quoted, so that the shell leaves it),");
    line("  with or without a directory part; the options follow it, and every argument from the first one");
    line("  that does not begin with - on is a tag argument");
    heading("options");
    entry("-n", "the frame size fix may double an announced half size (the default)");
    entry("-o", "the frame size fix may restore a doubled size");
    entry("-r", "also search every directory below the start directory");
    entry("-l", "list the metadata items of each clip's first frame");
    heading("long options (anywhere on the line; values as --name=value)");
    for (const LongOptionRule& rule : OPTION_RULES) {
        std::string left = "--";
        left += rule.name;
        if (rule.takes == Takes::Value) {
            left += '=';
            left += rule.valueName;
        } else if (rule.takes == Takes::Optional) {
            left += "[=";
            left += rule.valueName;
            left += ']';
        }
        entry(left, rule.description);
    }
    heading("tags (TAG4CC=value; a longer text is cut to its field, refused with --strict)");
    for (const fields::FieldRow& row : fields::FIELDS) entry(row.help[0], row.help[1]);
    heading("exit values");
    entry("0", "the run went as asked; without --strict every run that was started");
    entry("1", "with --strict: a clip or a tags file's row was refused (cannot be upgraded, ...)");
    entry("2", "a command line that cannot run (nothing is touched); with --strict also a clip");
    entry("", "not opened, locked, read or written, or a pattern that matches no clip");
    entry("128+N", "stopped by signal N");
    heading("examples (each runs with --strict too)");
    for (const HelpExample& example : HELP_EXAMPLES) {
        line(std::string("    ") + std::string(example.line));
        line(std::string("        ") + std::string(example.meaning));
    }
    if (platform::HasManPages()) {
        events.Tell(events::Make(Message::BlankLine));
        line("The manual, man slatewright, has the details.");
    }
}

}  // namespace sw

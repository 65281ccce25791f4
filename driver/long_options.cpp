/*
 * Splits a command line into long options and the remaining arguments, and prints the help for the
 * long ones. One table drives both: an entry gives the name, whether a value is required, the help
 * text and the function that stores the setting. SplitLongOptions checks the form of an argument
 * against its entry before calling that function, which may still refuse the value. Problems are
 * not printed here but left as text in the options' error, which also stops later options from
 * being applied.
 */
#include "driver/long_options.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/output.h"
#include "metaio/csv.h"

namespace sw {

namespace {

enum class Takes { Nothing, Value };

struct LongOptionRule {
    std::string_view name;
    Takes takes;
    std::string_view valueName;  // for the help text
    std::string_view description;
    // `value` views a string that lasts for one argument, so whatever is kept must be copied. It
    // is empty for options that take none, and not empty for those that need one.
    void (*apply)(LongOptions& options, std::string_view value);
};

// Whole seconds or a decimal fraction of them ("2", "0.5"), up to a day:
// far enough for any run that is waited on, near enough that a slip of the
// finger cannot make one wait for ever.
void ApplyLockWait(LongOptions& options, std::string_view value) {
    // One day, 86,400,000 ms.
    constexpr std::int64_t MAX_MS = 24 * 3600 * 1000;
    std::int64_t ms = 0;
    std::size_t i = 0;
    bool digits = false;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        // Holding the sum at one past the limit keeps a long row of digits from overflowing, yet
        // still lets the check below refuse it. "12" goes 1000, then 1000 * 10 + 2000 = 12000.
        ms = std::min<std::int64_t>(ms * 10 + (value[i] - '0') * 1000, MAX_MS + 1);
        digits = true;
    }
    if (i < value.size() && value[i] == '.') {
        // The first decimal is worth 100 ms, then 10, then 1, then 0, so digits past the third are
        // accepted but add nothing: "1.2345" gives 1000 + 200 + 30 + 4 = 1234 ms.
        std::int64_t scale = 100;
        for (++i; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i, scale /= 10) {
            ms += (value[i] - '0') * scale;
            digits = true;
        }
    }
    // `digits` refuses a lone ".", while ".5" and "2." pass. Stopping short of the end refuses
    // "2s" and "-1". "86400" is the largest whole number taken, and "86400.001" is already too
    // long.
    if (!digits || i != value.size() || ms > MAX_MS) {
        options.error = "option --lock-wait needs a number of seconds up to 86400: --lock-wait=SECONDS\n";
        return;
    }
    options.lockWait = std::chrono::milliseconds(ms);
}

// The help lists the options in this order. A new entry is parsed and shown in the help with no
// other change here.
constexpr LongOptionRule OPTION_RULES[] = {
    {"help", Takes::Nothing, "", "this text, then the long options",
     [](LongOptions& o, std::string_view) { o.help = true; }},
    {"version", Takes::Nothing, "", "the version",
     [](LongOptions& o, std::string_view) { o.version = true; }},
    {"recursive", Takes::Nothing, "", "the same as -r",
     [](LongOptions& o, std::string_view) { o.recursive = true; }},
    {"lock-wait", Takes::Value, "SECONDS", "wait so long for a clip another run is editing (default 30)",
     ApplyLockWait},
    {"dry-run", Takes::Nothing, "", "do everything but write, then show each field a run would change",
     [](LongOptions& o, std::string_view) { o.dryRun = true; }},
    {"strict", Takes::Nothing, "", "exit 1 when something was refused, 2 when something failed or nothing matched",
     [](LongOptions& o, std::string_view) { o.strict = true; }},
    {"summary", Takes::Nothing, "", "end with a count of clips written, unchanged, skipped, failed",
     [](LongOptions& o, std::string_view) { o.summary = true; }},
    {"report", Takes::Nothing, "", "show what every clip holds; nothing is changed",
     [](LongOptions& o, std::string_view) { o.report = true; }},
    {"undo-log", Takes::Value, "FILE", "before writing a clip, append what puts it back to FILE",
     [](LongOptions& o, std::string_view v) { o.undoLog = v; }},
    {"undo", Takes::Value, "FILE", "put back every clip that FILE logged, newest edit first",
     [](LongOptions& o, std::string_view v) { o.undo = v; }},
    {"json", Takes::Nothing, "", "JSON Lines on standard output: one object per clip, one for the run",
     [](LongOptions& o, std::string_view) { o.json = true; }},
    {"csv", Takes::Nothing, "", "with --report: one CSV row per clip, for a spreadsheet",
     [](LongOptions& o, std::string_view) { o.csv = true; }},
    {"tags-from", Takes::Value, "FILE", "set each clip's fields from its row of a CSV file (see the man page)",
     [](LongOptions& o, std::string_view value) { o.tagsFrom = std::string(value); }},
    {"csv-charset", Takes::Value, "NAME", "with --tags-from: the file's code page, windows-1252 or latin1",
     [](LongOptions& o, std::string_view value) {
         // Checked while parsing, so an unknown name becomes an option error; a known one is
         // stored as it was typed.
         if (metaio::CharsetFromName(value)) {
             o.csvCharset = value;
         } else {
             o.error = "option --csv-charset takes " + std::string(metaio::CHARSET_NAMES) + ": --csv-charset=NAME\n";
         }
     }},
};

// Names must match in full and in case, so a shortened option is unknown.
const LongOptionRule* FindRule(std::string_view name) {
    for (const LongOptionRule& rule : OPTION_RULES) {
        if (rule.name == name) return &rule;
    }
    return nullptr;
}

// "--" alone has always been an ignored option and stays one.
bool IsLongOption(std::string_view argument) { return argument.size() > 2 && argument.substr(0, 2) == "--"; }

}  // namespace

// Arguments that are not long options keep their order in `rest`, the program name first. Long
// options are taken out wherever they stand, so one cannot serve as the separate value of a short
// option.
SplitArguments SplitLongOptions(int argc, const char* const* argv) {
    SplitArguments split;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i] != nullptr ? std::string(argv[i]) : std::string();
        // Argument 0 goes to `rest` even if it starts with "--", which keeps the positions of an
        // ordinary argv.
        if (i == 0 || !IsLongOption(argument)) {
            split.rest.push_back(argument);
            continue;
        }
        // Set before any check, so a faulty long option counts too.
        split.options.any = true;
        const std::string_view body = std::string_view(argument).substr(2);
        // The first '=' ends the name and later ones belong to the value. "--lock-wait=2" has its
        // '=' at 9 in the body, giving "lock-wait" and "2"; with no '=' the whole body is the
        // name.
        const std::size_t equals = body.find('=');
        const std::string_view name = body.substr(0, equals);
        const LongOptionRule* rule = FindRule(name);
        // Options applied before the problem keep their effect; those after it are neither checked
        // nor applied.
        if (!split.options.error.empty()) continue;  // the first problem is the one reported
        if (rule == nullptr) {
            split.options.error = "unknown option --" + std::string(name) + "\n";
        } else if (rule->takes == Takes::Nothing && equals != std::string_view::npos) {
            // An '=' with nothing after it is refused as well, as in "--help=".
            split.options.error = "option --" + std::string(name) + " takes no value\n";
        } else if (rule->takes == Takes::Value &&
                   (equals == std::string_view::npos || equals + 1 == body.size())) {
            // Reached both for "--undo" and for "--undo=", so an empty value never gets to
            // `apply`.
            split.options.error = "option --" + std::string(name) + " needs a value: --" + std::string(name) +
                                  "=" + std::string(rule->valueName) + "\n";
        } else {
            rule->apply(split.options, equals == std::string_view::npos ? std::string_view() : body.substr(equals + 1));
        }
    }
    return split;
}

void PrintLongOptionsHelp() {
    Print("\n  long options (anywhere on the line; values as --name=value):\n");
    for (const LongOptionRule& rule : OPTION_RULES) {
        std::string left = "--";
        left += rule.name;
        if (rule.takes == Takes::Value) {
            left += '=';
            left += rule.valueName;
        }
        // The description is printed by its length, since a string_view does not promise a
        // terminating NUL. The left part is padded to 34 columns; a longer one would push its
        // description to the right.
        Print("    %-34s%.*s\n", left.c_str(), static_cast<int>(rule.description.size()),
                    rule.description.data());
    }
}

}  // namespace sw

#include "driver/options.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/version.h"
#include "fields/field_table.h"
#include "metaio/csv.h"
#include "platform/platform.h"
#include "seal/built_in.h"

namespace sw {

namespace {

using events::Message;

// ---- the long options ----------------------------------------------------------

enum class Takes { Nothing, Value };

struct LongOptionRule {
    std::string_view name;
    Takes takes;
    std::string_view valueName;  // for the help text
    std::string_view description;
    void (*apply)(Options& options, std::string_view value);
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

constexpr LongOptionRule OPTION_RULES[] = {
    {"help", Takes::Nothing, "", "this text, then the long options",
     [](Options& o, std::string_view) { o.help = true; }},
    {"version", Takes::Nothing, "", "the version",
     [](Options& o, std::string_view) { o.version = true; }},
    {"recursive", Takes::Nothing, "", "the same as -r",
     [](Options& o, std::string_view) { o.recursive = true; }},
    {"lock-wait", Takes::Value, "SECONDS", "wait so long for a clip another run is editing (default 30)",
     ApplyLockWait},
    {"dry-run", Takes::Nothing, "", "do everything but write, then show each field a run would change",
     [](Options& o, std::string_view) { o.dryRun = true; }},
    {"strict", Takes::Nothing, "", "exit 1 when something was refused, 2 when something failed or nothing matched",
     [](Options& o, std::string_view) { o.strict = true; }},
    {"summary", Takes::Nothing, "", "end with a count of clips written, unchanged, skipped, failed",
     [](Options& o, std::string_view) { o.summary = true; }},
    {"report", Takes::Nothing, "", "show what every clip holds; nothing is changed",
     [](Options& o, std::string_view) { o.report = true; }},
    {"undo-log", Takes::Value, "FILE", "before writing a clip, append what puts it back to FILE",
     [](Options& o, std::string_view v) { o.undoLog = v; }},
    {"undo", Takes::Value, "FILE", "put back every clip that FILE logged, newest edit first",
     [](Options& o, std::string_view v) { o.undo = v; }},
    {"json", Takes::Nothing, "", "JSON Lines on standard output: one object per clip, one for the run",
     [](Options& o, std::string_view) { o.json = true; }},
    {"csv", Takes::Nothing, "", "with --report: one CSV row per clip, for a spreadsheet",
     [](Options& o, std::string_view) { o.csv = true; }},
    {"tags-from", Takes::Value, "FILE", "set each clip's fields from its row of a CSV file (see the man page)",
     [](Options& o, std::string_view value) { o.tagsFrom = std::string(value); }},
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
    } else {
        rule->apply(options, equals == std::string_view::npos ? std::string_view() : body.substr(equals + 1));
    }
}

// ---- the old command line ------------------------------------------------------

// Only called when argument 1 exists. Arguments are kept whole, however
// long: a shortened directory or pattern would quietly search somewhere
// else than the user typed.
void TakeOldLine(Options& options) {
    const std::vector<std::string>& argv = options.rest;
    options.fileArgument = argv[1];
    platform::PathParts parts = platform::SplitPath(options.fileArgument);
    options.startDirectory = parts.drive + parts.directory;
    options.namePattern = parts.name + parts.extension;

    std::size_t i = 2;
    for (; i < argv.size(); ++i) {
        const std::string& argument = argv[i];
        if (argument.empty() || argument[0] != '-') break;
        // Only the letter after the dash counts: "-recurse" is "-r".
        const char letter = argument.size() > 1 ? argument[1] : '\0';
        switch (letter) {
            case 'r': case 'R': options.recurse = true; break;
            case 'n': case 'N': options.sizeMode = SizeMode::New; break;
            case 'o': case 'O': options.sizeMode = SizeMode::Restore; break;
            case 'l': case 'L': options.listMetadata = true; break;
            default: break;
        }
    }
    options.tagArguments.assign(argv.begin() + static_cast<std::ptrdiff_t>(i), argv.end());
}

}  // namespace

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

Plan Validate(const Options& o) {
    const auto refused = [](Message why, bool longOptions = false, bool afterBuffer = false) {
        return Plan{RunKind::Refused, events::Make(why), longOptions, afterBuffer};
    };
    // A line that cannot be run must not touch a file.
    if (o.unusable) return {RunKind::Refused, o.unusable, true, false};
    // Options that each make sense but not together; the first such pair
    // is the one reported.
    if (o.csv && o.json) return refused(Message::CsvWithJson, true);
    if (o.tagsFrom && o.report) return refused(Message::TagsFromWithReport, true);
    if (o.csv && !o.report) return refused(Message::CsvWithoutReport, true);
    // Else --undo would write clips on a line that promises to change nothing.
    if (!o.undo.empty() && o.report) return refused(Message::UndoWithReport, true);
    if (!o.undo.empty() && o.tagsFrom) return refused(Message::UndoWithTagsFrom, true);
    if (o.csvCharset && !o.tagsFrom) return refused(Message::CsvCharsetWithoutTagsFrom, true);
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
    if (o.help) return {RunKind::Help, std::nullopt, false, false};
    if (o.version) return {RunKind::Version, std::nullopt, false, false};
    if (!o.undo.empty()) {
        // Arguments beside it would look like a choice of clips, which the
        // log makes alone.
        if (o.rest.size() > 1 || !o.undoLog.empty()) return refused(Message::UndoWithArguments);
        return {RunKind::Undo, std::nullopt, false, false};
    }
    if (o.rest.size() < 2) return {RunKind::Usage, std::nullopt, false, true};
    // A report changes nothing, and a tag argument could only seem to.
    if (o.report && !o.tagArguments.empty()) return refused(Message::ReportWithTags, false, true);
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

void TellLongOptionsHelp(events::Sink& events) {
    events.Tell(events::Make(Message::LongOptionsHeading));
    for (const LongOptionRule& rule : OPTION_RULES) {
        std::string left = "--";
        left += rule.name;
        if (rule.takes == Takes::Value) {
            left += '=';
            left += rule.valueName;
        }
        events.Tell(events::Make(Message::LongOptionLine, left, rule.description));
    }
}

}  // namespace sw

#pragma once
// The command line, parsed once into one set of options, then checked as
// a whole before anything is touched.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/event.h"
#include "metaio/csv.h"
#include "platform/file.h"
#include "scan/container_scan.h"

namespace sw {

// The most clips --jobs lets a run work on at once.
inline constexpr unsigned MAX_JOBS = 64;

struct Options {
    // Every argument that is no long option, argument 0 included: the old
    // command line, read exactly as it always was.
    std::vector<std::string> rest;
    // Argument 1 (rest[1]) names the files: a start directory and a pattern.
    std::string fileArgument;
    std::string startDirectory;
    std::string namePattern;
    // The letters that follow it, up to the first tag argument.
    bool recurse = false;  // -r
    // The last -r word as typed; empty when none is given.
    std::string recurseLetter;
    SizeMode sizeMode = SizeMode::New;
    // The last of -n and -o as typed; empty when neither is given.
    std::string sizeLetter;
    bool listMetadata = false;
    // Everything from the first argument that does not begin with "-".
    std::vector<std::string> tagArguments;

    // The long options, anywhere on the line.
    bool help = false;
    bool version = false;
    bool recursive = false;  // --recursive, the same as -r
    std::optional<std::chrono::milliseconds> lockWaitGiven;
    // Clips worked on at once; their output still comes clip by clip in
    // the walk's order.
    unsigned jobs = 1;
    bool dryRun = false;
    bool strict = false;
    bool summary = false;
    bool report = false;
    // The frame size fix does not run (-n and -o choose its direction).
    bool keepSize = false;
    // Where an editing run keeps what puts each clip back, before writing it.
    std::string undoLog;
    // Puts back every clip the log names; the run edits nothing else.
    std::string undo;
    bool json = false;
    bool csv = false;
    // --csv=excel: the export laid out for a spreadsheet.
    bool csvExcel = false;
    // --csv-delimiter: the spreadsheet form's separator; none given: comma.
    std::optional<char> csvDelimiter;
    // --csv-names; none given: as the pattern reached each clip.
    std::optional<metaio::CsvNames> csvNames;
    std::optional<std::string> tagsFrom;
    // The tags file's character set where it has no byte-order mark; none
    // given: UTF-8.
    std::optional<metaio::Charset> csvCharset;
    // --files-from: the file that lists the names to process ("-" for
    // standard input), in place of a file argument.
    std::optional<std::string> filesFrom;
    // --null: the list's names end with a NUL byte, not a line end.
    bool nullSeparated = false;
    // --sealed=WHAT as given: "edit" or "refuse" (Validate refuses any
    // other value).
    std::optional<std::string> sealedGiven;
    // Each sealed clip is hashed before it is edited, and left alone when
    // it no longer matches its history.
    bool verifySeal = false;
    // The first long option that could not be taken, as it is refused; the
    // ones after it are not taken at all.
    std::optional<events::Event> unusable;
    // "--json" stands somewhere on the line, taken or not.
    bool jsonNamed = false;
    // How many long options the line gives, taken or not.
    std::size_t longOptionsGiven = 0;

    bool Recurse() const { return recurse || recursive; }
    // Where the letters begin: after the file argument, or on a line whose
    // list names the files, right after the program's name.
    std::size_t FirstLetter() const { return filesFrom ? 1 : 2; }
    // How long a clip that another program holds locked is waited for.
    std::chrono::milliseconds LockWait() const { return lockWaitGiven.value_or(std::chrono::milliseconds(30000)); }
    // A long option was given. A command line without one does what it
    // always did, word for word.
    bool AnyLongOption() const { return longOptionsGiven > 0; }
    metaio::CsvLayout CsvLayoutAsked() const {
        return csvExcel ? metaio::SpreadsheetCsvLayout(csvDelimiter.value_or(',')) : metaio::CsvLayout{};
    }
    // A sealed clip is not edited: under --strict unless --sealed=edit,
    // and always with --sealed=refuse.
    bool RefuseSealed() const { return sealedGiven ? *sealedGiven == "refuse" : strict; }
};

// Never fails and prints nothing: what cannot be taken is noted for
// Validate.
Options ParseCommandLine(int argc, const char* const* argv);

enum class RunKind { Refused, Help, Version, Undo, Usage, Edit, Report };

struct Plan {
    RunKind kind = RunKind::Refused;
    // Why a refused line is not run; it ends with 2.
    std::optional<events::Event> refusal;
    // The refusal is of the long options (it stops a line before its
    // output is chosen: --json is honoured, --csv is not).
    bool longOptionsRefused = false;
    // A line that names files needs the head buffer before anything else
    // is said of it.
    bool needsHeadBuffer = false;
};

// What a strict line's check needs to know of the file argument beside its
// text; found before any clip is opened.
struct FileArgumentFacts {
    bool isDirectory = false;
};
FileArgumentFacts LookAtFileArgument(const Options& options, platform::FileSystem& files);

// Every rule of which options go together and every refusal of a command
// line, in the order they are told, the first one found the one reported.
Plan Validate(const Options& options, const FileArgumentFacts& facts = {});

// The usage text, fixed as it has always been printed, and --help's own
// text: every option and tag, the exit values, examples.
void TellUsage(events::Sink& events);
void TellHelp(events::Sink& events);

// --help's examples, each a command line that runs with --strict too.
struct HelpExample {
    std::string_view line;
    std::string_view meaning;
};
extern const std::vector<HelpExample> HELP_EXAMPLES;

}  // namespace sw

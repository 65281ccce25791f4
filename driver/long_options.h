#pragma once
// Options of the form --name or --name=value. They are taken out of the
// argument list wherever they stand, before the rest is read the old way,
// so a command line without them behaves exactly as it always has.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace sw {

struct LongOptions {
    bool help = false;
    bool version = false;
    bool recursive = false;
    // --lock-wait, when given.
    std::optional<std::chrono::milliseconds> lockWait;
    bool dryRun = false;
    bool strict = false;
    bool summary = false;
    bool report = false;
    // Where an editing run keeps what puts each clip back, before writing it.
    std::string undoLog;
    // Puts back every clip the log names; the run edits nothing else.
    std::string undo;
    bool json = false;
    bool csv = false;
    std::optional<std::string> tagsFrom;
    // The tags file's character set where it has no byte-order mark, as
    // named (one metaio::CharsetFromName knows); empty: UTF-8.
    std::string csvCharset;
    // Set when the command line cannot be run: the message to print. Such a
    // run touches nothing, so that a mistyped option never edits a clip.
    std::string error;

    // True when at least one long option was given.
    bool any = false;
};

struct SplitArguments {
    LongOptions options;
    // The arguments without the long options, argument 0 included.
    std::vector<std::string> rest;
};

SplitArguments SplitLongOptions(int argc, const char* const* argv);

// One line per long option, for --help.
void PrintLongOptionsHelp();

}  // namespace sw

#include "driver/options.h"

#include "core/output.h"
#include "core/version.h"
#include "fields/field_table.h"
#include "platform/platform.h"

namespace sw {

namespace {

// Arguments are kept whole, however long: a shortened directory or pattern
// would quietly search somewhere else than the user typed.
std::string ArgumentText(const char* const* argv, int i) {
    return argv[i] != nullptr ? std::string(argv[i]) : std::string();
}

}  // namespace

RunOptions ParseCommandLine(int argc, const char* const* argv) {
    RunOptions options;
    options.fileArgument = ArgumentText(argv, 1);
    platform::PathParts parts = platform::SplitPath(options.fileArgument);
    options.startDirectory = parts.drive + parts.directory;
    options.namePattern = parts.name + parts.extension;

    int i = 2;
    for (; i < argc; ++i) {
        std::string argument = ArgumentText(argv, i);
        if (argument.empty() || argument[0] != '-') break;
        // Only the letter after the dash counts: "-recurse" is "-r".
        char letter = argument.size() > 1 ? argument[1] : '\0';
        switch (letter) {
            case 'r': case 'R': options.recurse = true; break;
            case 'n': case 'N': options.sizeMode = SizeMode::New; break;
            case 'o': case 'O': options.sizeMode = SizeMode::Restore; break;
            case 'l': case 'L': options.listMetadata = true; break;
            default: break;
        }
    }
    for (; i < argc; ++i) options.tagArguments.push_back(ArgumentText(argv, i));
    return options;
}

void PrintUsage() {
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
    for (const char* text : head) Print("%s", text);
    // Each code's own fixed lines, in the table's order; a field without
    // any is not listed.
    for (const fields::FieldRow& row : fields::FIELDS) {
        if (!row.usage.empty()) Print("%.*s", static_cast<int>(row.usage.size()), row.usage.data());
    }
}

}  // namespace sw

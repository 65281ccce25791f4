/*
 * Reads the short form of the command line into RunOptions and prints the usage text. Argument 1
 * is the file pattern, the dash options follow it, and everything from the first argument without
 * a dash onwards is kept as a tag argument. The tags are stored as typed, without a check here.
 */
#include "driver/options.h"

#include "core/output.h"
#include "core/version.h"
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
        // The first empty or dashless argument ends the options for good: in "*.avi -r TAKE=1 -n"
        // the "-n" becomes a tag argument and leaves sizeMode alone.
        if (argument.empty() || argument[0] != '-') break;
        // Only the letter after the dash counts: "-recurse" is "-r".
        char letter = argument.size() > 1 ? argument[1] : '\0';
        switch (letter) {
            case 'r': case 'R': options.recurse = true; break;
            // -n and -o set the same field, so the later one wins.
            case 'n': case 'N': options.sizeMode = SizeMode::New; break;
            case 'o': case 'O': options.sizeMode = SizeMode::Restore; break;
            case 'l': case 'L': options.listMetadata = true; break;
            // Unknown letters are passed over in silence, as are a lone "-", whose letter is the
            // null character, and "--".
            default: break;
        }
    }
    // Goes on from where the options stopped, so the argument that ended them is the first tag.
    for (; i < argc; ++i) options.tagArguments.push_back(ArgumentText(argv, i));
    return options;
}

void PrintUsage() {
    // SLATEWRIGHT_VERSION has to be a string literal, since it is joined to its neighbours at
    // compile time.
    static const char* const texts[] = {
        "usage:\n  Slatewright [infile.avi] (-n -o -r) (TAG4CC=string)\n",
        "    version=" SLATEWRIGHT_VERSION "\n\n",
        "  e.g. Slatewright yourpath/*.avi\n",
        "  e.g. Slatewright vqrx01.avi DATE=2007/01/02 CAMR=2 \"Director=Jane Sample\"\n",
        "  e.g. Slatewright vqrx02.avi TIME=15:24:05 SHOT=1 \"LOGC=New Shot\"\n",
        "  e.g. Slatewright *.avi -n  -- updates to the new header (-o = restore)\n",
        "  e.g. Slatewright *.avi -r  -- recurse directories below this\n\n",
        "  4CC codes:\n",
        "    TIMC=00:00:00:00                  timecode\n",
        "    DATE=yyyy/mm/dd                   date\n",
        "    TIME=hh:mm:ss                     time (24hr)\n",
        "    REEL=reel_name                    reelname\n",
        "    LOGC=comments                     log comments\n",
        "    TAKE=1                            take 1 to 65535\n",
        "    SHOT=2                            shot 1 to 65535\n",
        "    SCEN=42                           scene 1 to 65535\n",
        "    CAMR=1                            camera num 1 to 255\n",
        "    PROJ=5                            project num 1 to 255\n",
        "    WBAL=1.0,1.245,2.344              white balance Red,Grn,Blu\n",
        "    COLM=1,0,0,0,0,2,0,0,0,0,1.2,0    color matrix 3x4\n",
        "    LCRC=0xab12cd34                   look file code\n",
        "    PRCS=9                            processing flags (summed):\n",
        "         1=Activate Metadata Set      2=Use Color Matrix\n",
        "         4=Use White Balance          8=Use 3D-LUT\n",
    };
    // Each text is passed as data, not as the format, so a percent sign added to one would print
    // as it stands.
    for (const char* text : texts) Print("%s", text);
}

}  // namespace sw

// The built program with no argument at all.
#include <gtest/gtest.h>

#include "tests/support/run_tool.h"

namespace sw::e2e {
namespace {

// Compared with the whole output, so a change to the tool's help text, down to a blank or a line
// break, has to be made here as well.
const char* const kUsage =
    "usage:\n  Slatewright [infile.avi] (-n -o -r) (TAG4CC=string)\n"
    "    version=1.08\n\n"
    "  e.g. Slatewright yourpath/*.avi\n"
    "  e.g. Slatewright vqrx01.avi DATE=2007/01/02 CAMR=2 \"Director=Jane Sample\"\n"
    "  e.g. Slatewright vqrx02.avi TIME=15:24:05 SHOT=1 \"LOGC=New Shot\"\n"
    "  e.g. Slatewright *.avi -n  -- updates to the new header (-o = restore)\n"
    "  e.g. Slatewright *.avi -r  -- recurse directories below this\n\n"
    "  4CC codes:\n"
    "    TIMC=00:00:00:00                  timecode\n"
    "    DATE=yyyy/mm/dd                   date\n"
    "    TIME=hh:mm:ss                     time (24hr)\n"
    "    REEL=reel_name                    reelname\n"
    "    LOGC=comments                     log comments\n"
    "    TAKE=1                            take 1 to 65535\n"
    "    SHOT=2                            shot 1 to 65535\n"
    "    SCEN=42                           scene 1 to 65535\n"
    "    CAMR=1                            camera num 1 to 255\n"
    "    PROJ=5                            project num 1 to 255\n"
    "    WBAL=1.0,1.245,2.344              white balance Red,Grn,Blu\n"
    "    COLM=1,0,0,0,0,2,0,0,0,0,1.2,0    color matrix 3x4\n"
    "    LCRC=0xab12cd34                   look file code\n"
    "    PRCS=9                            processing flags (summed):\n"
    "         1=Activate Metadata Set      2=Use Color Matrix\n"
    "         4=Use White Balance          8=Use 3D-LUT\n";

using Usage = E2eTest;

// A run without arguments counts as a request for help, not as an error, hence the zero. It must
// also leave the directory alone.
TEST_F(Usage, NoArgumentPrintsTheUsageTextAndEndsWithZero) {
    // Four bytes that form no valid clip are enough, since only their survival matters. The older
    // time reveals a rewrite with the same content.
    const fs::path clip = Put("clip.avi", {'l', 'e', 'f', 't'});
    const fs::file_time_type written = Backdate(clip);

    const ToolRun run = Run({});
    EXPECT_EQ(run.out, kUsage);
    EXPECT_EQ(run.exitValue, 0);

    // Nothing is opened: the one file in the directory stays as it was.
    std::size_t entries = 0;
    // The name check catches a stray new file, and the count catches the clip's removal, which
    // would leave this loop with nothing to check.
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().filename(), "clip.avi");
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    // Content and time are checked apart, because either can change without the other.
    EXPECT_EQ(ReadFile(clip), (avi::Bytes{'l', 'e', 'f', 't'}));
    EXPECT_EQ(fs::last_write_time(clip), written);
}

}  // namespace
}  // namespace sw::e2e

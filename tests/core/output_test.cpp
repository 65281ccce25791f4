#include "core/output.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace sw {
namespace {

// Around the size that still formats on the stack, and well past it (a
// long path in a message).
TEST(Print, HandsOnTheWholeTextAtEveryLength) {
    for (std::size_t length : {0, 1, 510, 511, 512, 513, 5000}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        OutputCapture capture;
        Print("\nopened: %s\n", name.c_str());
        EXPECT_EQ(capture.text(), "\nopened: " + name + "\n");
    }
}

// A tag word may hold a zero byte, which printf writes out like any other.
TEST(Print, KeepsZeroBytesAndFormatsAsPrintfDoes) {
    OutputCapture capture;
    Print("%c%c%c%c %c %d\n", 'A', 0, 'C', 0, 'L', -7);
    Print(" %1.2f,%1.3f 0x%08X %04d|%.*s|\n", 1.245, 2.3446, 0xab12cd34u, 7, 3, "reel");
    EXPECT_EQ(capture.text(), std::string("A\0C\0 L -7\n", 10) + " 1.25,2.345 0xAB12CD34 0007|ree|\n");
}

TEST(ScopedOutput, NestsAndPutsBackTheSinkBefore) {
    OutputSink& standard = CurrentOutput();
    EXPECT_EQ(&standard, &StandardOutput());
    {
        CapturedOutput outer;
        const ScopedOutput outerScope(outer);
        Print("a");
        {
            CapturedOutput inner;
            const ScopedOutput innerScope(inner);
            EXPECT_EQ(&innerScope.previous(), &outer);
            Print("b");
            EXPECT_EQ(inner.text(), "b");
        }
        {
            DiscardedOutput silence;
            const ScopedOutput silenced(silence);
            Print("lost");
        }
        Print("c");
        EXPECT_EQ(outer.text(), "ac");
        EXPECT_EQ(&CurrentOutput(), &outer);
    }
    EXPECT_EQ(&CurrentOutput(), &standard);
}

// What one stage prints can be kept while the text still reaches the sink
// it would have reached anyway, piece by piece in order.
TEST(CapturedOutput, ForwardsWhatItKeeps) {
    OutputCapture everything;
    {
        CapturedOutput clip(CurrentOutput());
        const ScopedOutput scope(clip);
        Print("\nopened: %s\n", "a.avi");
        Print("Upgraded\n");
        EXPECT_EQ(clip.text(), "\nopened: a.avi\nUpgraded\n");
        clip.clear();
        Print("next");
        EXPECT_EQ(clip.text(), "next");
    }
    Print("after");
    EXPECT_EQ(everything.text(), "\nopened: a.avi\nUpgraded\nnextafter");
}

}  // namespace
}  // namespace sw

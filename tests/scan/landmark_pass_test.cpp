// The pass that changes nothing finds what the editing pass finds, and
// changes nothing, whatever the editing pass would have done to the head.
#include <gtest/gtest.h>

#include "core/output.h"
#include "scan/container_scan.h"
#include "scan/landmark_pass.h"
#include "tests/support/scan_support.h"

namespace sw {
namespace {

using avi::ClipLayout;

// Each clip is loaded into two separate buffers, one for the pass that only looks and one for the
// pass that edits, since the second may alter its bytes.
TEST(LandmarkPass, FindsTheEditingPassesLandmarksAndLeavesTheHeadAsRead) {
    struct Case {
        const char* name;
        ClipLayout layout;
        // Whether a first frame is expected: not for another codec's stream, nor for a record of
        // another kind.
        bool frame;
    };
    std::vector<Case> cases;
    cases.push_back({"current", ClipLayout{}, true});
    ClipLayout old;
    old.recordSize = 600;
    old.recordVersion = 3;
    cases.push_back({"upgraded by an edit", old, true});
    ClipLayout half;
    half.width = 960;
    half.height = 540;
    cases.push_back({"doubled by an edit", half, true});
    ClipLayout other;
    other.handler = "XVID";
    cases.push_back({"another codec", other, false});
    ClipLayout kind;
    kind.kindCode = 2;
    cases.push_back({"a record of another kind", kind, false});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const avi::Clip clip = avi::BuildClip(c.layout);
        const auto readOnly = scantest::Head(clip.bytes);
        const PassLandmarks found = FindLandmarks(*readOnly);
        EXPECT_EQ(scantest::Contents(*readOnly), clip.bytes);
        EXPECT_TRUE(readOnly->ChangedRanges().empty());

        const auto edited = scantest::Head(clip.bytes);
        // Keeps what the editing pass prints out of the test's own output.
        const OutputCapture quiet;
        const ScanResult result = scantest::ScanPrinted(*edited);
        // The record is held against the editing pass's answer, the other landmarks against the
        // offsets the builder noted, which depend on neither pass.
        EXPECT_EQ(found.extHeader, result.extHeader);
        EXPECT_EQ(found.mainHeader, OptOffset(clip.mainHeader));
        EXPECT_EQ(found.streamList, OptOffset(clip.streamList));
        EXPECT_EQ(found.codecStream, c.layout.handler == "VQRX");
        EXPECT_EQ(found.frame, c.frame ? OptOffset(clip.firstFrame) : OptOffset());
        if (found.frame) {
            // The length runs from the frame to the end of the whole head.
            EXPECT_EQ(found.frameLength, static_cast<std::int32_t>(clip.bytes.size() - clip.firstFrame));
        }
    }
}

}  // namespace
}  // namespace sw

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/output.h"
#include "events/event.h"

namespace sw::events {
namespace {

constexpr std::size_t COUNT = static_cast<std::size_t>(Message::Count);

// Each conversion of every format, in order: what the renderer is held to.
std::string Conversions(std::string_view format) {
    std::string found;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        std::size_t at = i + 1;
        while (at < format.size() && std::string_view("-+ #0123456789.hlzjtL").find(format[at]) != std::string_view::npos) {
            ++at;
        }
        if (at < format.size()) found += format[at];
        i = at;
    }
    return found;
}

TEST(MessageTable, EveryFormatTakesOnlyTextAndWholeNumbers) {
    for (std::size_t i = 0; i < COUNT; ++i) {
        const MessageRow& row = Row(static_cast<Message>(i));
        SCOPED_TRACE(std::string(row.format));
        EXPECT_EQ(static_cast<std::size_t>(row.code), i);
        for (const char c : Conversions(row.format)) EXPECT_NE(std::string_view("sduc").find(c), std::string_view::npos);
    }
}

// The JSON Lines take a clip's first "Could not" line as its error, and a
// line that says what became of the clip after it.
TEST(MessageTable, TheErrorLinesAreTheCouldNotLinesAndAFateNamesItsClipFirst) {
    for (std::size_t i = 0; i < COUNT; ++i) {
        const MessageRow& row = Row(static_cast<Message>(i));
        SCOPED_TRACE(std::string(row.format));
        EXPECT_EQ(row.error, row.format.rfind("Could not ", 0) == 0);
        if (row.fate) {
            EXPECT_EQ(row.format.rfind("%s ", 0), 0u);
        }
        EXPECT_FALSE(row.error && row.fate);
        // A line end at the end of each, or nothing at all: one line is one event.
        if (!row.format.empty() && row.code != Message::UsageLine) {
            EXPECT_EQ(row.format.back(), '\n');
        }
    }
}

TEST(Render, AsPrintfWouldWithTheSameValues) {
    struct Case {
        Event event;
        std::string printed;
    };
    const Case cases[] = {
        {Make(Message::Opened, "/clips/a.avi"), Formatted("\nopened: %s\n", "/clips/a.avi")},
        {Make(Message::HelpEntry, "--undo=FILE", "put back"), Formatted("    %-34s%s\n", "--undo=FILE", "put back")},
        {Make(Message::ReportFrameSize, "Frame size (bitmap header)", std::int32_t{-1920}, std::int64_t{1080}),
         Formatted(" %s : %lldx%lld\n", "Frame size (bitmap header)", -1920LL, 1080LL)},
        {Make(Message::FrameMetadataItem, 'A', 0, 0x7F, 0xFF, 'c', -5),
         std::string("A\0\x7F\xFF c -5\n", 10)},
        {Make(Message::Summary, 3u, 1u, 1u, 0u, 1u), "3 clips: 1 written, 1 unchanged, 0 skipped, 1 failed\n"},
        {Make(Message::UndoLogDamage, std::uint64_t{1} << 40, std::uint64_t{7}, "u.log"),
         "Skipped 1099511627776 bytes at offset 7 of the undo log u.log (not a whole record.)\n"},
        {Make(Message::TagsFileProblemInRow, "t.csv", 4u, 3u, "no file name"), "t.csv line 4 (row 3): no file name\n"},
        // A value missing is shown as nothing, never read from elsewhere.
        {Make(Message::WriteFailed, "/a.avi"), "Could not write /a.avi ()\n"},
        {Make(Message::Written), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(Text(c.event), c.printed);
    }
}

TEST(Printer, PrintsWhatTheEventSaysAndNothingForASilentOne) {
    OutputCapture capture;
    Printer printer;
    printer.Tell(Make(Message::Upgraded));
    printer.Tell(Make(Message::CodecStreamNotFirst));
    printer.Tell(Make(Message::LeftUnchanged, "/a.avi"));
    EXPECT_EQ(capture.text(), "Upgraded\n/a.avi was left unchanged\n");
}

}  // namespace
}  // namespace sw::events

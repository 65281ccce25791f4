/*
 * Reports one clip without writing to it: waits for a shared lock, has the head read, describes it
 * while it is in the buffer, prints the text unless CSV was asked for, and closes the clip. The
 * finished description is then handed to the run's watcher when that is a DescriptionKeeper, which
 * gives it out once, so that the same head need not be described twice. A clip whose lock is not
 * obtained or whose head fails to load gets no description.
 */
#include "driver/clip_report.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/output.h"
#include "driver/clip_write.h"
#include "exthdr/codec_ext_header.h"
#include "fields/report_form.h"
#include "sampletags/sample_tag_stream.h"
#include "scan/frame_size_fix.h"
#include "scan/landmark_pass.h"
#include "scan/stream_order.h"
#include "write/lock_wait.h"

namespace sw {

namespace {

// Distances from the stream list ("strlstrh") to its bitmap header's sizes.
constexpr std::int64_t BITMAP_WIDTH = 80;
// The bitmap header starts 76 bytes from the stream list and biHeight is 8 bytes into it, so one
// check of 8 bytes from BITMAP_WIDTH covers both sizes.
constexpr std::int64_t BITMAP_HEIGHT = 84;

// Each call for the next item refills `item` and moves `current` to its payload, so both must be
// used up before the loop advances. Items come out in the order they are found.
std::vector<metaio::FrameItem> FrameItems(const FileBuffer& buffer, const SampleTagStream& stream) {
    std::vector<metaio::FrameItem> items;
    std::uint32_t chunkBytes = 0;
    MetadataItem item;
    OptOffset current = FirstMetadataItem(stream, chunkBytes, item);
    OptOffset chunkFirst = current;
    while (current) {
        metaio::FrameItem out{item.fourcc, item.itemType, item.itemSize, {}};
        const std::size_t left = buffer.bytesRead - std::min<std::size_t>(*current, buffer.bytesRead);
        const std::size_t shown = std::min<std::size_t>(item.itemSize, left);
        // An item with no payload byte in the head is still listed, with its declared size and an
        // empty payload.
        if (shown > 0) {
            const std::span<const std::uint8_t> bytes = buffer.View(*current, shown);
            out.payload.assign(bytes.begin(), bytes.end());
        }
        items.push_back(std::move(out));
        current = NextMetadataItem(stream, chunkFirst, *current, item);
    }
    return items;
}

// The casts make the arguments fit %lld whatever integer type the pair holds, and a negative
// height keeps its sign.
void PrintPair(const char* label, const std::optional<metaio::FrameSizes::Pair>& pair) {
    if (pair) {
        Print(" %s : %lldx%lld\n", label, static_cast<long long>(pair->width), static_cast<long long>(pair->height));
    } else {
        Print(" %s : none\n", label);
    }
}

}  // namespace

OptOffset ReportedRecord(FileBuffer& buffer, const PassLandmarks& found) {
    if (!found.codecStream || !found.extHeader) return {};
    const CodecExtHeader header(buffer, *found.extHeader);
    if (!header.HasField(ext_offset::size, 4) || !header.HasField(ext_offset::version, 4)) return {};
    return found.extHeader;
}

metaio::ClipReport DescribeClip(FileBuffer& buffer, const std::string& fullName) {
    metaio::ClipReport clip;
    clip.file = fullName;
    const PassLandmarks found = FindLandmarks(buffer);
    clip.codec = found.codecStream;
    if (CodecStreamNotFirst(buffer, found.streamList, found.codecStream)) {
        clip.notHandled = metaio::NotHandled::CodecStreamNotFirst;
    }
    if (const OptOffset record = ReportedRecord(buffer, found)) {
        clip.record = metaio::ReadClipFields(CodecExtHeader(buffer, *record));
    }
    if (found.mainHeader && buffer.Holds(*found.mainHeader, 8)) {
        clip.frame.avih = metaio::FrameSizes::Pair{buffer.LoadLe32(*found.mainHeader),
                                                   buffer.LoadLe32(*found.mainHeader + 4)};
    }
    if (found.streamList && buffer.Holds(*found.streamList + BITMAP_WIDTH, 8)) {
        clip.frame.bitmap = metaio::FrameSizes::Pair{
            static_cast<std::int32_t>(buffer.LoadLe32(*found.streamList + BITMAP_WIDTH)),
            static_cast<std::int32_t>(buffer.LoadLe32(*found.streamList + BITMAP_HEIGHT))};
    }
    if (found.frame) {
        const SampleTagStream stream{&buffer, *found.frame, found.frameLength};
        const EncodedSize encoded = EncodedFrameSize(stream);
        // Only 0x0 is taken as no size found; a pair with one zero is still reported.
        if (encoded.width != 0 || encoded.height != 0) {
            clip.frame.encoded = metaio::FrameSizes::Pair{encoded.width, encoded.height};
        }
        clip.items = FrameItems(buffer, stream);
    }
    return clip;
}

// Gives out the kept report at most once. The reset is needed because an optional that was moved
// from still counts as holding a value. A report kept under another name is dropped, not saved for
// later: after keeping A, asking for B describes B from the buffer, and asking for A next
// describes A afresh.
metaio::ClipReport DescriptionKeeper::Description(FileBuffer& buffer, const std::string& fullName) {
    std::optional<metaio::ClipReport> kept = std::move(kept_);
    kept_.reset();
    return kept && kept->file == fullName ? std::move(*kept) : DescribeClip(buffer, fullName);
}

void PrintClipReport(const metaio::ClipReport& clip) {
    Print(" Codec clip : %s\n", clip.codec ? "yes" : "no");
    if (const std::string_view why = metaio::NotHandledText(clip.notHandled); !why.empty()) {
        // A string_view need not end in a null character, so its length is passed along.
        Print(" Reason : %.*s\n", static_cast<int>(why.size()), why.data());
    }
    if (clip.record) {
        const metaio::ClipFields& f = *clip.record;
        Print(" Record version : %u\n", static_cast<unsigned>(f.version));
        Print(" Record size : %u\n", static_cast<unsigned>(f.size));
        Print("\n");
        // As the metadata report words them, BFMT added.
        fields::PrintReportLines(fields::Report::Clip, [&f](fields::Tag tag) { return f[tag]; });
    } else {
        Print(" Record : none\n");
    }
    Print("\n");
    PrintPair("Frame size (avih)", clip.frame.avih);
    PrintPair("Frame size (bitmap header)", clip.frame.bitmap);
    PrintPair("Frame size (encoded)", clip.frame.encoded);
    if (clip.items) {
        Print("MetaData in GOP\n");
        for (const metaio::FrameItem& item : *clip.items) {
            Print("%c%c%c%c %c %u %s\n", static_cast<int>(item.fourcc & 0xFF),
                  static_cast<int>((item.fourcc >> 8) & 0xFF), static_cast<int>((item.fourcc >> 16) & 0xFF),
                  static_cast<int>(item.fourcc >> 24), static_cast<int>(item.type), static_cast<unsigned>(item.size),
                  metaio::HexBytes(item.payload).c_str());
        }
    }
}

void ReportClip(platform::File& file, const std::string& fullName, const RunOptions& options, RunState& state,
                FileBuffer& buffer, const platform::FileStatus* atOpen) {
    // Shared: a report never waits for another report, only for an edit.
    bool waited = false;
    // `waited` tells whether the lock was had at once, which decides below if the status taken at
    // opening may still be relied on.
    const write::LockResult outcome =
        write::WaitForLock(file, {platform::LockKind::Shared, options.lockWait}, &waited);
    switch (outcome) {
        case write::LockResult::Held:
        case write::LockResult::Unsupported: {
            // Read as the editing pass reads a clip; a head that ends or fails
            // early is said to be unread instead of described, here and
            // for --json and --csv. An edit that held the lock meanwhile may
            // have changed the clip.
            std::optional<metaio::ClipReport> clip;
            // The callback must describe the clip itself, as the report is built from the buffer's
            // bytes; `clip` stays empty when it is not called.
            UseClipHead(file, fullName, state, buffer, waited ? nullptr : atOpen, [&](const platform::FileStatus*) {
                clip = DescribeClip(buffer, fullName);
            });
            if (!clip) break;
            // Checked after DescribeClip, so a failure noted by then discards even a finished
            // description. Clearing bytesRead leaves whoever looks at this buffer next no partial
            // head to show.
            if (buffer.loadFailure() != LoadFailure::None) {
                buffer.bytesRead = 0;
                Print("Could not read %s (%s)\n", fullName.c_str(), LoadFailureReason(buffer.loadFailure()));
                state.Record(ClipOutcome::Failed, ExitLevel::Failed);
                break;
            }
            // Printing comes before Keep, which is given the report by move. CSV silences only the
            // text; the keeper still gets the report.
            if (!options.csv) PrintClipReport(*clip);
            // The cast gives null both for no watcher and for one of another kind, and the report
            // is then simply dropped.
            if (auto* keeper = dynamic_cast<DescriptionKeeper*>(state.watcher)) keeper->Keep(std::move(*clip));
            break;
        }
        case write::LockResult::Busy:
        case write::LockResult::Stopped: ReportLockNotHeld(outcome, fullName, state); break;
    }
    // Reached on every path out of the switch, so a clip that was busy or could not be read is
    // closed too.
    CloseClip(file, fullName, state);
}

}  // namespace sw

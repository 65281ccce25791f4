#pragma once
// The scan's one set of rules: the tests at an offset and the conditions
// that arm them. The passes differ only in the candidate search they run
// the rules with.
#include "exthdr/codec_ext_header.h"
#include "sampletags/metadata_listing.h"
#include "scan/candidate_search.h"
#include "scan/container_scan.h"
#include "scan/frame_size_fix.h"
#include "scan/landmarks.h"
#include "upgrade/header_upgrade.h"

namespace sw::scan_rules {

// Each test's conditions apart from its pattern, as the state stands.
inline bool MainHeaderArmed(const ScanState& scan) { return !scan.mainHeader; }
inline bool StreamListArmed(const ScanState& scan) { return !scan.streamList; }
inline bool FrameArmed(FileBuffer& buffer, const ScanState& scan) {
    return scan.codecStream && scan.extHeader && scan.mainHeader &&
           landmarks::RecordUsable(buffer, *scan.extHeader, false);
}
inline bool HeaderArmed(FileBuffer& buffer, const ScanState& scan) {
    return scan.codecStream && scan.extHeader && !scan.headerHandled &&
           landmarks::RecordUsable(buffer, *scan.extHeader, true);
}

// The answer changes only with the state or with the record's codes, and
// those change only when some test matched.
inline ArmedTests Armed(FileBuffer& buffer, const ScanState& scan) {
    return {MainHeaderArmed(scan), StreamListArmed(scan), FrameArmed(buffer, scan), HeaderArmed(buffer, scan)};
}

enum class Step { Nothing, Recorded, HeaderStep, End };

// Every test at one offset, in order, each under its conditions as the
// state stands at that moment. At nearly every offset the plain pass tries,
// none matches: the matches are marked unlikely to keep its loop tight.
inline Step TestsAt(FileBuffer& buffer, ScanState& scan, std::int64_t p, const ScanRequest& request,
                    events::Sink& events) {
    using namespace landmarks;
    scan.position = static_cast<std::int32_t>(p);
    const auto here = static_cast<Offset>(p);
    Step step = Step::Nothing;

    if (MainHeaderArmed(scan) && Matches<MAIN_HEADER>(buffer, p)) [[unlikely]] {
        scan.mainHeader = here + 44;
        step = Step::Recorded;
    }

    // Only the first stream list is ever examined. A handler cut off by
    // the end of the bytes read does not name the codec.
    if (StreamListArmed(scan) && Matches<STREAM_LIST>(buffer, p)) [[unlikely]] {
        scan.streamList = here;
        scan.codecStream = PieceMatches(buffer, p, CODEC_HANDLER);
        step = Step::Recorded;
    }

    if (FrameArmed(buffer, scan) && Matches<FRAME>(buffer, p)) [[unlikely]] {
        const std::int32_t length = scan.bytesRead - scan.position;
        if (FixFrameSize(buffer, scan, here, length, request.sizeMode, events)) scan.changed = true;
        if (request.listMetadata) ListSampleMetadata(SampleTagStream{&buffer, here, length}, events);
        return Step::End;
    }

    // Every record met replaces the one before: the last one wins.
    if (Matches<RECORD>(buffer, p)) [[unlikely]] {
        scan.extHeader = here;
        scan.formatChunk = here - 48;
        step = Step::Recorded;
    }

    // Any later JUNK or indx id counts, even one inside the record's own text.
    if (HeaderArmed(buffer, scan) && (Matches<JUNK_ID>(buffer, p) || Matches<INDX_ID>(buffer, p))) [[unlikely]] {
        // Below version 6 the step changes the head only by an upgrade.
        const bool old = CodecExtHeader(buffer, *scan.extHeader).version() < 6;
        scan.headerFormat = scan.formatChunk;
        scan.headerLandmark = here;
        const HeaderStep header =
            HandleHeaderLandmark(buffer, here, *scan.extHeader, *scan.formatChunk, request.header, events);
        if (header.changed) {
            scan.changed = true;
            scan.headerUpgraded = old;
        }
        scan.reportDue = scan.reportDue || header.reportDue;
        scan.headerHandled = true;
        step = Step::HeaderStep;
    }
    return step;
}

// Once the first stream list is another codec's, no test that could still
// match acts on anything: the frame and the header step need the codec's
// stream, and the records and main header met later steer nothing.
inline bool Settled(const ScanState& scan) { return scan.streamList && !scan.codecStream; }

// Tests run only at the offsets the search hands over. Between them no
// armed test can match, so nothing would have happened there: the state,
// the calls and the buffer come out as with every offset tested. The pass
// that runs to the end whatever it met is the plain one the others are
// held against; what both hand back is the same.
template <class Search, bool kEndWhenSettled = true>
ScanResult Scan(FileBuffer& buffer, const ScanRequest& request, events::Sink& events) {
    ScanState scan;
    scan.bytesRead = static_cast<std::int32_t>(buffer.bytesRead);
    Search search(buffer);
    ArmedTests armed = Armed(buffer, scan);

    // A head that turns out shorter than its size said ends where it ends.
    for (std::int64_t p = 0; (p = search.Next(p, armed)) < static_cast<std::int64_t>(buffer.bytesRead); ++p) {
        const Step step = TestsAt(buffer, scan, p, request, events);
        if (step == Step::End) break;
        // Only a search that keeps offsets found ahead has any to forget.
        if constexpr (requires { search.Forget(); }) {
            if (step == Step::HeaderStep) search.Forget();
        }
        if (step != Step::Nothing) {
            if (kEndWhenSettled && Settled(scan)) break;
            armed = Armed(buffer, scan);
        }
    }

    // Another codec's clip has no record the tool acts on.
    return ScanResult{scan.changed, Settled(scan) ? OptOffset{} : scan.extHeader, scan, scan.reportDue};
}

}  // namespace sw::scan_rules

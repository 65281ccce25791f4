// Drives one file's whole pass over arbitrary bytes: the scan with the header
// step, the tag arguments, the frame size fix and the listing, and then the
// metadata report that the run would print. The input layout is in
// fuzz_input.h.
//
// The head first lies in a buffer of exactly its own length, so that the
// sanitizers see any access outside the bytes read. Beyond what they see, the
// target aborts when:
//   - a pass that reports no change has changed the buffer;
//   - the changed ranges the buffer recorded, laid over the head as read,
//     do not give the edited buffer exactly, hold bytes that did not
//     change, or are not sorted apart; or a pass that reports no change
//     recorded any;
//   - the record offset handed back lies outside the bytes read;
//   - the same input, in a larger buffer whose bytes past bytesRead hold a
//     canary, gives another outcome or other bytes, or touches the canary:
//     that catches reads and writes past the end that land in memory the
//     sanitizers consider valid;
//   - the same input loaded lazily, as the tool reads a clip (into memory
//     filled with a marker, in steps whose first size the input picks),
//     gives another outcome, other bytes where it loaded, other changed
//     ranges or other printed text, or reads a byte it was not given;
//   - with the reference pass built in, it or the portable search of the
//     fast pass gives another outcome or other bytes. The reference pass
//     runs to the end of the bytes whatever it met, the fast one stops
//     once nothing can change;
//   - a head that walked cleanly as read and that the structure check, over
//     what the pass loaded, lets the tool write does not walk cleanly as
//     edited.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/output.h"
#include "events/event.h"
#include "exthdr/codec_ext_header.h"
#include "fuzz/fuzz_input.h"
#include "metadata/metadata_report.h"
#include "scan/container_scan.h"
#include "scan/edit_targets.h"
#include "structure/chunk_walk.h"
#include "structure/edit_check.h"
#ifdef SLATEWRIGHT_HAVE_SCAN_REFERENCE
#include "scan/container_scan_reference.h"
#endif

namespace {

using namespace sw;

// Arguments as users type them, so that the fuzzer reaches every tag's
// parsing without having to guess its name; the literal form covers the rest.
const char* const DICTIONARY[] = {
    "TAKE=3",
    "LOGC=New Shot",
    "WBAL=1.0,1.245,2.344",
    "WBAL=0.5,1,1",
    "COLM=1,0,0,0,0,1,0,0,0,0,1,0",
    "COLM=10,-10,0,0,0,2,0,0,0,0,1.2,10.5",
    "DATE=2007/01/02",
    "TIME=15:24:05",
    "TIMC=01:02:03:04",
    "REEL=A001",
    "PRCS=9",
    "LCRC=0xab12cd34",
    "BFMT=2",
    "SCEN=42",
    "SHOT=1",
    "CAMR=300",
    "PROJ=-1",
    "",
    "Director=Jane Sample",
    "LOGC=a=b",
    "TAKE=",
};
constexpr std::size_t DICTIONARY_SIZE = sizeof(DICTIONARY) / sizeof(DICTIONARY[0]);

// The farthest the header step reaches behind its landmark is under 2 KiB
// (the moved block and the zero test); the canary covers at least that.
constexpr std::size_t CANARY_MIN = 2048;
constexpr std::size_t PAGE = 4096;
// Landmark bytes, so that a stray read into the canary tends to change the
// outcome instead of passing unseen.
constexpr std::uint8_t CANARY[] = {'J', 'U', 'N', 'K', 0xFF, 0xFF, 0x00, 0x00, '0',  '0',  'd',
                                   'c', 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x04, 0x78, 0x56,
                                   0x34, 0x12, 's', 't', 'r', 'f', 'i', 'n', 'd', 'x', 0xA5};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_pipeline: invariant broken: %s\n", what);
    std::abort();
}

struct Outcome {
    ScanResult result;
    bool reportDue = false;
    std::string printed;
};

// The command line's part the pass sees.
struct Options {
    std::string fileArgument;
    SizeMode sizeMode = SizeMode::New;
    bool listMetadata = false;
    std::vector<std::string> tagArguments;

    ScanRequest Request() const { return {sizeMode, listMetadata, {tagArguments, nullptr, fileArgument}}; }
};

// Decodes the options and tag arguments; returns where the head begins.
std::size_t ReadOptions(const std::uint8_t* data, std::size_t size, Options& options) {
    options.fileArgument = "fuzz.avi";
    const std::uint8_t flags = data[0];
    options.sizeMode = (flags & fuzz::RESTORE_BIT) ? SizeMode::Restore : SizeMode::New;
    options.listMetadata = (flags & fuzz::LIST_BIT) != 0;
    const std::size_t tags = (flags >> fuzz::TAG_COUNT_SHIFT) % (fuzz::MAX_TAGS + 1);
    std::size_t pos = 1;
    for (std::size_t i = 0; i < tags && pos < size; ++i) {
        const std::uint8_t selector = data[pos++];
        if (selector < fuzz::LITERAL_TAG) {
            options.tagArguments.emplace_back(DICTIONARY[selector % DICTIONARY_SIZE]);
            continue;
        }
        std::size_t end = pos;
        while (end < size && end - pos < fuzz::MAX_LITERAL_TAG && data[end] != 0) ++end;
        options.tagArguments.emplace_back(reinterpret_cast<const char*>(data + pos), end - pos);
        pos = end < size && data[end] == 0 ? end + 1 : end;
    }
    return pos;
}

// What the tool does with one file once its head is read. A lazily loaded
// head is let go of before the report, as the tool closes the clip first.
template <typename Scan>
Outcome RunPass(Scan scan, FileBuffer& buffer, const Options& options, bool lazy = false) {
    const std::uint32_t bytesRead = buffer.bytesRead;
    Outcome out;
    CapturedOutput printed;
    const ScopedOutput into(printed);
    out.result = scan(buffer, options.Request(), events::DefaultPrinter());
    out.reportDue = out.result.reportDue;
    if (buffer.bytesRead != bytesRead) Fail("the pass changed bytesRead");
    if (out.result.extHeader && !buffer.Holds(*out.result.extHeader, 4)) {
        Fail("the record offset lies outside the bytes read");
    }
    if (lazy) {
        LoadForTheReport(buffer, out.result);
        buffer.Detach();
    }
    if (out.reportDue && out.result.extHeader) {
        TellCurrentMetadata(CodecExtHeader(buffer, *out.result.extHeader), events::DefaultPrinter());
    }
    out.printed = printed.text();
    return out;
}

bool SameOutcome(const Outcome& a, const Outcome& b) {
    return a.result.changed == b.result.changed && a.result.extHeader == b.result.extHeader &&
           a.reportDue == b.reportDue && a.printed == b.printed;
}

std::unique_ptr<FileBuffer> BufferWith(const std::uint8_t* head, std::size_t n, std::size_t capacity) {
    auto buffer = FileBuffer::Allocate(capacity);
    if (!buffer) return nullptr;
    if (buffer->capacity() != capacity) Fail("the buffer does not have the capacity asked for");
    buffer->Load({head, n});
    return buffer;
}

// What a write-back of only the recorded ranges would leave on the disk.
void CheckChangedRanges(const FileBuffer& buffer, const std::uint8_t* head, std::size_t n, bool changed) {
    const std::vector<ChangedRange> ranges = buffer.ChangedRanges();
    if (!changed && !ranges.empty()) Fail("a pass that reports no change recorded a changed range");
    std::vector<std::uint8_t> rebuilt(head, head + n);
    std::size_t end = 0;  // of the range before
    bool first = true;
    for (const ChangedRange& r : ranges) {
        const std::size_t size = r.after.size();
        if (size == 0 || r.before.size() != size) Fail("a changed range is empty or uneven");
        if (r.offset > n || size > n - r.offset) Fail("a changed range lies past the bytes read");
        if (!first && r.offset <= end) Fail("changed ranges overlap, touch or are out of order");
        first = false;
        end = r.offset + size;
        for (std::size_t i = 0; i < size; ++i) {
            if (r.before[i] != head[r.offset + i]) Fail("a changed range's old bytes are not the bytes read");
            if (r.before[i] == r.after[i]) Fail("a changed range holds an unchanged byte");
            rebuilt[r.offset + i] = r.after[i];
        }
    }
    if (std::memcmp(rebuilt.data(), buffer.data(), n) != 0) Fail("the changed ranges do not give the buffer");
}

// No head the tool would write walks worse than it read. The tool checks
// only what its pass loaded, the first `seen` bytes; the rest of the head
// must come out of the edit whole too.
void CheckWrittenStructure(const FileBuffer& buffer, const std::uint8_t* head, std::size_t n, std::size_t seen,
                           std::uint64_t fileSize, const ScanResult& result) {
    const std::vector<ChangedRange> ranges = buffer.ChangedRanges();
    if (!result.changed || ranges.empty()) return;
    const structure::EditCheck check =
        structure::CheckEdit({buffer.data(), seen}, ranges, fileSize, EditTargetsOf(result.landmarks));
    if (check.verdict == structure::EditVerdict::Broken) return;
    if (!structure::ChunkWalk({head, seen}, fileSize).clean()) {
        if (check.verdict == structure::EditVerdict::Sound) Fail("a head that does not walk was found sound");
        return;
    }
    if (!structure::ChunkWalk({head, n}, fileSize).clean()) return;
    if (!structure::ChunkWalk(buffer.bytes(), fileSize).clean()) {
        Fail("a head the structure check lets through walks worse than it read");
    }
}

ScanResult MainPass(FileBuffer& b, const ScanRequest& r, events::Sink& s) { return ScanContainer(b, r, s); }

// The input's head as a file that is read in parts; a read past what it
// was given is an invariant broken, not a short file.
class InputSource final : public HeadSource {
public:
    InputSource(const std::uint8_t* head, std::size_t n) : head_(head), n_(n) {}
    Got ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t n) override {
        if (offset > n_ || n > n_ - offset) Fail("a load asked for bytes past the head");
        std::memcpy(into, head_ + offset, n);
        return {n, false};
    }

private:
    const std::uint8_t* head_;
    std::size_t n_;
};

// Where the lazily loaded head is checked against the one read whole; how
// much of it the pass loaded.
std::size_t CheckLazyLoad(const Outcome& first, const FileBuffer& whole, const std::uint8_t* head, std::size_t n,
                   const Options& options) {
    auto lazy = FileBuffer::Allocate(n);
    if (!lazy) return n;
    lazy->MarkUnloaded(true);
    // Steps that end just before a landmark's bytes or a search's reach
    // as often as anywhere else.
    static constexpr LoadSteps STEPS[] = {{1, 0}, {7, 0}, {64, 0}, {135, 0}, {1000, 0}, {4096, 0}, {}};
    InputSource source(head, n);
    lazy->Attach(source, n, STEPS[head[n - 1] % std::size(STEPS)]);
    const Outcome second = RunPass(MainPass, *lazy, options, true);
    if (!SameOutcome(first, second)) Fail("the lazily loaded head ends otherwise");
    const std::size_t loaded = lazy->bytesRead;
    if (std::memcmp(whole.data(), lazy->data(), loaded) != 0) Fail("the lazily loaded head holds other bytes");
    const std::vector<ChangedRange> a = whole.ChangedRanges();
    const std::vector<ChangedRange> b = lazy->ChangedRanges();
    if (a.size() != b.size()) Fail("the lazily loaded head changed other ranges");
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].offset != b[i].offset || a[i].after.size() != b[i].after.size() ||
            !std::equal(a[i].after.begin(), a[i].after.end(), b[i].after.begin()) ||
            !std::equal(a[i].before.begin(), a[i].before.end(), b[i].before.begin())) {
            Fail("the lazily loaded head changed other ranges");
        }
    }
    return loaded;
}

#ifdef SLATEWRIGHT_HAVE_SCAN_REFERENCE
ScanResult ReferencePass(FileBuffer& b, const ScanRequest& r, events::Sink& s) { return ScanContainerReference(b, r, s); }
ScanResult PortablePass(FileBuffer& b, const ScanRequest& r, events::Sink& s) { return ScanContainerPortable(b, r, s); }

// Another pass over the same head in its own exact-size buffer must end
// alike: same outcome, same bytes.
template <typename Scan>
void Agrees(Scan scan, const char* name, const Outcome& first, const FileBuffer& firstBuffer,
            const std::uint8_t* head, std::size_t n, const Options& options) {
    auto buffer = BufferWith(head, n, n);
    if (!buffer) return;
    const Outcome other = RunPass(scan, *buffer, options);
    if (!SameOutcome(first, other) || std::memcmp(firstBuffer.data(), buffer->data(), n) != 0) {
        std::fprintf(stderr, "fuzz_pipeline: the %s pass ends otherwise than ScanContainer\n", name);
        Fail("the passes disagree");
    }
}
#endif

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The pass prints; the fuzzer's own report goes to stderr.
    static DiscardedOutput silence;
    static const ScopedOutput silenced(silence);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Options options;
    const std::size_t pos = ReadOptions(data, size, options);
    // The tool reads at most the first 1 MiB and skips an empty file.
    std::size_t n = size - pos;
    if (n > FILE_BUFFER_SIZE) n = FILE_BUFFER_SIZE;
    if (n == 0) return 0;
    const std::uint8_t* head = data + pos;

    auto exact = BufferWith(head, n, n);
    if (!exact) return 0;
    const Outcome first = RunPass(MainPass, *exact, options);
    if (!first.result.changed && std::memcmp(exact->data(), head, n) != 0) {
        Fail("a pass that reports no change changed the buffer");
    }
    CheckChangedRanges(*exact, head, n, first.result.changed);
    const std::size_t loaded = CheckLazyLoad(first, *exact, head, n, options);
    // The input past the first MiB is the rest of the file, and a head that
    // ends before its RIFF chunk does is the start of a longer file: the
    // seeds end before their index, and a head whose RIFF runs past the
    // file is never checked.
    std::uint64_t fileSize = size - pos;
    if (n >= 8 && std::memcmp(head, "RIFF", 4) == 0) fileSize = std::max<std::uint64_t>(fileSize, LoadLe32(head + 4) + 8ull);
    CheckWrittenStructure(*exact, head, n, loaded, fileSize, first.result);

    const std::size_t capacity = (n + CANARY_MIN + PAGE - 1) / PAGE * PAGE;
    auto roomy = BufferWith(head, n, capacity);
    if (!roomy) return 0;
    std::uint8_t* tail = roomy->LoadArea().data() + n;
    for (std::size_t i = 0; i < capacity - n; ++i) tail[i] = CANARY[i % sizeof(CANARY)];
    const Outcome second = RunPass(MainPass, *roomy, options);
    if (!SameOutcome(first, second)) Fail("the outcome depends on bytes past bytesRead");
    if (std::memcmp(exact->data(), roomy->data(), n) != 0) Fail("the bytes depend on bytes past bytesRead");
    for (std::size_t i = 0; i < capacity - n; ++i) {
        if (tail[i] != CANARY[i % sizeof(CANARY)]) Fail("a byte past bytesRead was written");
    }

#ifdef SLATEWRIGHT_HAVE_SCAN_REFERENCE
    Agrees(ReferencePass, "reference", first, *exact, head, n, options);
    Agrees(PortablePass, "portable", first, *exact, head, n, options);
#endif
    return 0;
}

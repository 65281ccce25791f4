// Each fast candidate search against the plain pass: for every input and
// every set of options, the same result, the same run state, the same bytes
// in the buffer and the same printed output. The vector search is held to
// it wherever the processor runs it, the memchr search everywhere. The
// plain pass has the whole head and runs to its end; each fast one runs
// twice, over the whole head and over one loaded as the pass reaches it, in
// first steps that change from case to case. The report's pass that
// changes nothing is held to its plain form over each whole head too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <deque>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/output.h"
#include "events/event.h"
#include "exthdr/codec_ext_header.h"
#include "scan/container_scan.h"
#include "scan/container_scan_reference.h"
#include "scan/landmark_pass.h"
#include "tests/support/scan_support.h"

namespace sw {
namespace {

using namespace avi;
using scantest::Head;

using Pass = ScanResult (*)(FileBuffer&, const ScanRequest&, events::Sink&);
using scantest::PassOptions;
using LandmarkPass = PassLandmarks (*)(FileBuffer&);

struct FastPass {
    const char* name;
    Pass pass;
    LandmarkPass findLandmarks;
    bool needsVectorSearch;
};
constexpr FastPass FAST_PASSES[] = {{"VectorSearch", ScanContainerVector, FindLandmarks, true},
                                    {"MemchrSearch", ScanContainerPortable, FindLandmarksPortable, false}};

void PrintTo(const FastPass& fast, std::ostream* os) { *os << fast.name; }

// Both size modes, with and without the listing and tag arguments.
std::vector<PassOptions> AllOptions() {
    std::vector<PassOptions> all;
    for (SizeMode mode : {SizeMode::New, SizeMode::Restore}) {
        for (bool list : {false, true}) {
            for (bool tags : {false, true}) {
                PassOptions o;
                o.fileArgument = "clip.avi";
                o.sizeMode = mode;
                o.listMetadata = list;
                if (tags) o.tagArguments = {"TAKE=3", "REEL=A001"};
                all.push_back(o);
            }
        }
    }
    return all;
}

const std::vector<PassOptions>& Options() {
    static const std::vector<PassOptions> all = AllOptions();
    return all;
}

std::string Describe(const PassOptions& o) {
    return std::string(o.sizeMode == SizeMode::New ? "-n" : "-o") + (o.listMetadata ? " -l" : "") +
           (o.tagArguments.empty() ? "" : " tags");
}

// Cases are collected and then run in one captured stretch of output, the
// plain pass first and the fast pass behind it; a separator that no message
// contains splits the output again.
class Differential {
public:
    explicit Differential(const FastPass& fast) : fast_(fast) {}

    // The first `count` bytes of `bytes`, which must outlive Check().
    void Add(std::string label, const Bytes& bytes, std::size_t count, const PassOptions& options) {
        // The tool never sees more.
        count = std::min<std::size_t>(count, FILE_BUFFER_SIZE);
        cases_.push_back(
            {std::move(label) + " (" + std::to_string(count) + " bytes, " + Describe(options) + ")", &bytes, count,
             &options});
    }
    void Add(std::string label, Bytes bytes, const PassOptions& options) {
        owned_.push_back(std::move(bytes));
        Add(std::move(label), owned_.back(), owned_.back().size(), options);
    }
    void AddWithEveryOption(const std::string& label, Bytes bytes) {
        owned_.push_back(std::move(bytes));
        for (const PassOptions& o : Options()) Add(label, owned_.back(), owned_.back().size(), o);
    }

    // Reports the first few disagreements; more would only repeat them.
    void Check() {
        problems_.clear();
        OutputCapture capture;
        std::size_t turn = 0;
        for (const Case& c : cases_) {
            auto expected = Head(*c.bytes, c.count);
            events::Sink& printed = events::DefaultPrinter();
            const ScanRequest request = c.options->Request();
            const ScanResult want = ScanContainerReference(*expected, request, printed);
            Print("%s", SEPARATOR);
            auto actual = Head(*c.bytes, c.count);
            const ScanResult got = fast_.pass(*actual, request, printed);
            Print("%s", SEPARATOR);
            const LoadSteps steps = LOAD_STEPS[turn++ % std::size(LOAD_STEPS)];
            scantest::LazyHead lazy = scantest::Lazy(*c.bytes, c.count, steps);
            const ScanResult lazyGot = fast_.pass(*lazy.buffer, request, printed);
            Print("%s", SEPARATOR);
            CompareLandmarks(c);
            Compare(want, *expected, got, *actual, c, "");
            Compare(want, *expected, lazyGot, *lazy.buffer, c,
                    " (loaded in steps from " + std::to_string(steps.first) + ")");
        }
        const std::string out = capture.text();

        std::vector<std::string> parts;
        for (std::size_t from = 0;;) {
            const std::size_t at = out.find(SEPARATOR, from);
            if (at == std::string::npos) break;
            parts.push_back(out.substr(from, at - from));
            from = at + std::strlen(SEPARATOR);
        }
        ASSERT_EQ(parts.size(), cases_.size() * 3);
        for (std::size_t i = 0; i < cases_.size(); ++i) {
            for (std::size_t k = 1; k < 3; ++k) {
                if (parts[i * 3 + k] != parts[i * 3]) {
                    problems_.push_back(std::string(fast_.name) + (k == 2 ? " loaded in steps" : "") + " prints \"" +
                                        parts[i * 3 + k] + "\" instead of \"" + parts[i * 3] + "\": " +
                                        cases_[i].label);
                }
            }
        }
        for (std::size_t i = 0; i < problems_.size() && i < 5; ++i) ADD_FAILURE() << problems_[i];
        if (problems_.size() > 5) ADD_FAILURE() << problems_.size() - 5 << " more";
        cases_.clear();
        owned_.clear();
    }

private:
    static constexpr const char* SEPARATOR = "\n\x1e\x1f\x1e\n";
    // Steps that end inside a landmark, inside a vector step's reach, and
    // as the tool takes them.
    static constexpr LoadSteps LOAD_STEPS[] = {{1, 0}, {9, 0}, {64, 0}, {135, 0}, {4096, 0}, {}};
    struct Case;

    // A head loaded in steps holds the file's bytes wherever it loaded and
    // the marker elsewhere; its changes are the plain pass's.
    void Compare(const ScanResult& want, const FileBuffer& expected, const ScanResult& got, const FileBuffer& actual,
                 const Case& c, const std::string& how) {
        std::string what;
        if (got.changed != want.changed) what += " changed";
        if (got.extHeader != want.extHeader) what += " extHeader";
        if (got.reportDue != want.reportDue) what += " run state";
        if (actual.bytesRead != expected.bytesRead) what += " bytesRead";
        const std::size_t loaded = actual.available();
        if (std::memcmp(actual.data(), expected.data(), loaded) != 0) what += " buffer";
        if (loaded < c.count) {
            const scantest::LazyHead untouched = scantest::Lazy(*c.bytes, c.count, {1, 0});
            if (std::memcmp(actual.data() + loaded, untouched.buffer->data() + loaded, c.count - loaded) != 0) {
                what += " bytes not loaded";
            }
        }
        if (!SameRanges(actual.ChangedRanges(), expected.ChangedRanges())) what += " changed ranges";
        if (!what.empty()) problems_.push_back(std::string(fast_.name) + how + " differs in" + what + ": " + c.label);
    }
    void CompareLandmarks(const Case& c) {
        const PassLandmarks want = FindLandmarksEveryOffset(*Head(*c.bytes, c.count));
        const PassLandmarks got = fast_.findLandmarks(*Head(*c.bytes, c.count));
        std::string what;
        if (got.mainHeader != want.mainHeader) what += " mainHeader";
        if (got.streamList != want.streamList || got.codecStream != want.codecStream) what += " streamList";
        if (got.extHeader != want.extHeader) what += " extHeader";
        if (got.frame != want.frame || got.frameLength != want.frameLength) what += " frame";
        if (!what.empty()) problems_.push_back(std::string(fast_.name) + " finds other landmarks:" + what + ": " + c.label);
    }
    static bool SameRanges(const std::vector<ChangedRange>& a, const std::vector<ChangedRange>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i].offset != b[i].offset || !std::ranges::equal(a[i].before, b[i].before) ||
                !std::ranges::equal(a[i].after, b[i].after)) {
                return false;
            }
        }
        return true;
    }
    std::vector<std::string> problems_;
    struct Case {
        std::string label;
        const Bytes* bytes;
        std::size_t count;
        const PassOptions* options;
    };
    const FastPass& fast_;
    std::vector<Case> cases_;
    std::deque<Bytes> owned_;  // stays put as it grows
};

// Every test below runs once per fast search. Where there is no vector
// search, ScanContainerVector would only be the memchr pass again: that is
// said, not hidden.
class ScanDifferential : public testing::TestWithParam<FastPass> {
protected:
    void SetUp() override {
        if (GetParam().needsVectorSearch && !VectorSearchAvailable()) {
            GTEST_SKIP() << "no vector search here (the processor lacks AVX2, or this build leaves it out): "
                            "only the memchr search is held to the plain pass";
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Searches, ScanDifferential, testing::ValuesIn(FAST_PASSES),
                         [](const testing::TestParamInfo<FastPass>& info) { return std::string(info.param.name); });

// ---- the clips --------------------------------------------------------------

Bytes SecondRecord() { return LooseRecord(RecordBuilder().Size(20)); }

struct ClipKind {
    const char* name;
    std::function<void(ClipLayout&)> apply;
};

// Small chunks keep the cuts cheap; each kind takes a different road
// through the pass.
std::vector<ClipKind> ClipKinds() {
    return {
        {"current", [](ClipLayout&) {}},
        {"half_size",
         [](ClipLayout& l) {
             l.width = 960;
             l.height = 540;
             l.frames = {DefaultFrame(960, 544), DefaultFrame(960, 544)};
         }},
        {"version_5", [](ClipLayout& l) { l.recordSize = 800; l.recordVersion = 5; }},
        {"version_6", [](ClipLayout& l) { l.recordVersion = 6; }},
        {"version_3", [](ClipLayout& l) { l.recordSize = 600; l.recordVersion = 3; l.followingSize = 700; }},
        {"indx_behind",
         [](ClipLayout& l) {
             l.recordSize = 800;
             l.recordVersion = 5;
             l.following = Following::Indx;
         }},
        {"no_room", [](ClipLayout& l) { l.recordSize = 800; l.recordVersion = 5; l.followingSize = 100; }},
        {"junk_in_record_text",
         [](ClipLayout& l) {
             l.recordSize = 800;
             l.recordVersion = 5;
             l.fillRecord = [](CodecExtHeader& r) { r.set_log_comment("shot near the JUNK pile"); };
         }},
        {"indx_in_record_text",
         [](ClipLayout& l) { l.fillRecord = [](CodecExtHeader& r) { r.set_reel_name("indx"); }; }},
        {"two_records",
         [](ClipLayout& l) {
             l.width = 960;
             l.height = 540;
             l.followingData = Join({Bytes(16, 0), SecondRecord()});
         }},
        {"record_in_a_later_frame", [](ClipLayout& l) { l.frames = {DefaultFrame(), SecondRecord()}; }},
        {"audio_first", [](ClipLayout& l) { l.audio = Audio::Before; l.frameId = "00dc"; }},
        {"audio_after", [](ClipLayout& l) { l.audio = Audio::After; }},
        {"frame_00db", [](ClipLayout& l) { l.frameId = "00db"; }},
        {"frame_before_landmark", [](ClipLayout& l) { l.following = Following::None; }},
        {"metadata_frame",
         [](ClipLayout& l) {
             l.frames = {Join({SampleHeader(7), Words({Word(20, 1920), Word(21, 1080)}),
                               MetadataChunk(0x6000, {Item("REEL", 'c', "A001"), Item("ABCD", 'c', "hello world")}),
                               FrameEnd()})};
         }},
        {"block_sizes",
         [](ClipLayout& l) {
             l.width = 960;
             l.height = 540;
             l.frames = {Join({SampleHeader(), Words({Word(27, 120), Word(28, 68)}), FrameEnd()})};
         }},
        {"kind_2", [](ClipLayout& l) { l.kindCode = 2; }},
        {"variant_5", [](ClipLayout& l) { l.variantCode = 5; l.width = 960; l.height = 540; }},
        {"lower_case_handler", [](ClipLayout& l) { l.handler = "vqrx"; }},
        {"other_codec", [](ClipLayout& l) { l.handler = "MJPG"; }},
    };
}

struct BuiltClip {
    std::string name;
    Clip clip;
};

const std::vector<BuiltClip>& Clips() {
    static const std::vector<BuiltClip> clips = [] {
        std::vector<BuiltClip> out;
        for (const ClipKind& kind : ClipKinds()) {
            ClipLayout layout;
            layout.followingSize = 300;
            kind.apply(layout);
            out.push_back({kind.name, BuildClip(layout)});
        }
        return out;
    }();
    return clips;
}

// Where the tests look: each landmark's own bytes and the bytes the tests
// compare around it.
std::vector<std::int64_t> Landmarks(const Clip& c) {
    std::vector<std::int64_t> at = {c.hdrl, c.streamList, c.formatChunk, c.record, c.movi, c.firstFrame - 8,
                                    c.idx1};
    if (c.following) at.push_back(*c.following);
    if (c.audioStreamList) at.push_back(*c.audioStreamList);
    return at;
}

TEST_P(ScanDifferential, ClipsOfEveryKindWithEveryOption) {
    Differential d(GetParam());
    for (const BuiltClip& b : Clips()) d.AddWithEveryOption(b.name, b.clip.bytes);
    d.Check();
}

// Every cut from just before a landmark to past the reach of the vector
// search behind it, so that each landmark is met both by the search and
// among the last offsets tested one by one; and a stride over the rest.
TEST_P(ScanDifferential, ClipsCutAtManyLengths) {
    Differential d(GetParam());
    std::size_t turn = 0;
    for (const BuiltClip& b : Clips()) {
        const std::int64_t size = static_cast<std::int64_t>(b.clip.bytes.size());
        std::vector<bool> cut(static_cast<std::size_t>(size) + 1, false);
        for (std::int64_t at : Landmarks(b.clip)) {
            for (std::int64_t n = at - 1; n <= at + 100; ++n) {
                if (n >= 1 && n <= size) cut[static_cast<std::size_t>(n)] = true;
            }
        }
        for (std::int64_t n = 1; n <= size; n += 37) cut[static_cast<std::size_t>(n)] = true;
        for (std::size_t n = 1; n < cut.size(); ++n) {
            if (cut[n]) d.Add(b.name, b.clip.bytes, n, Options()[turn++ % Options().size()]);
        }
    }
    d.Check();
}

// A byte of a landmark, or of what the tests compare around it, set to
// another value: a near miss, a pattern broken, or the record's codes.
TEST_P(ScanDifferential, ClipsWithALandmarkByteChanged) {
    std::mt19937 random(20240611);
    Differential d(GetParam());
    std::size_t turn = 0;
    for (const BuiltClip& b : Clips()) {
        std::vector<std::int64_t> spots;
        for (std::int64_t at : Landmarks(b.clip)) {
            for (std::int64_t k = -8; k < 24; ++k) {
                if (at + k >= 0 && at + k < static_cast<std::int64_t>(b.clip.bytes.size())) spots.push_back(at + k);
            }
        }
        for (int i = 0; i < 150; ++i) {
            Bytes bytes = b.clip.bytes;
            const std::int64_t at = spots[random() % spots.size()];
            // Half the time a byte some pattern uses, so that a broken
            // pattern often turns into another one.
            constexpr char useful[] = "hdrlavistrfVQRXJUNKindx0d\x78\x56\x34\x12\x00\x01\x02\x04";
            const auto value = static_cast<std::uint8_t>(random() % 2 ? useful[random() % (sizeof useful - 1)]
                                                                      : random() % 256);
            bytes[static_cast<std::size_t>(at)] = value;
            d.Add(std::string(b.name) + " byte " + std::to_string(at) + " = " + std::to_string(value), std::move(bytes),
                  Options()[turn++ % Options().size()]);
        }
    }
    d.Check();
}

// The header step writes a record's magic behind its own landmark: a
// project number of 0x12345678 lands in the grown part, 48 bytes after a
// "strf" in the old part. A search that kept what it had found before the
// step would pass over that new record.
TEST_P(ScanDifferential, RecordWrittenByTheHeaderStep) {
    ClipLayout layout;
    layout.recordSize = 700;
    layout.recordVersion = 5;
    layout.followingSize = 400;
    layout.fillRecord = [](CodecExtHeader& r) { r.Write(ext_offset::project_number - 48, "strf", 4); };
    const Clip clip = BuildClip(layout);
    PassOptions options;
    options.tagArguments = {"PROJ=305419896"};

    auto buffer = Head(clip.bytes);
    OutputCapture capture;
    const ScanResult plain = ScanContainerReference(*buffer, options.Request(), events::DefaultPrinter());
    EXPECT_EQ(capture.text(), "Added metadata\nUpgraded\n");
    ASSERT_EQ(plain.extHeader, OptOffset{clip.record + ext_offset::project_number});

    Differential d(GetParam());
    d.Add("magic from a tag", clip.bytes, clip.bytes.size(), options);
    d.Check();
}

// ---- inputs that are not clips ------------------------------------------------

Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(n);
    for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(random());
    return out;
}

Bytes Text(std::size_t n, std::uint32_t seed) {
    static const char* const WORDS[] = {"the",   "world", "early", "girl",    "perhaps", "overhead", "index",
                                        "junk",  "strength", "fox",  "have",  "view",    "provide",  "shot",
                                        "scene", "hdrl",  "avih",    "strl",  "JUNK",    "indx",     "VQRX"};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < n) {
        text += WORDS[random() % std::size(WORDS)];
        text += random() % 9 == 0 ? ".\n" : " ";
    }
    return Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

Bytes Repeat(const Bytes& unit, std::size_t n) {
    Bytes out;
    while (out.size() < n) out.insert(out.end(), unit.begin(), unit.end());
    out.resize(n);
    return out;
}

Bytes Str(const char* s) { return Bytes(s, s + std::strlen(s)); }

// The start of a head whose first stream is the codec's.
Bytes CodecPrefix() {
    Bytes list = Join({Str("strlstrh"), Bytes(8, 0), Str("VQRX"), Bytes(44, 0)});
    return Join({Str("hdrlavih"), Bytes(60, 0), list});
}

// Pieces that match, nearly match, or only pass a candidate filter; strung
// together at random they drive the pass through every order of events.
Bytes TokenSoup(std::size_t n, std::uint32_t seed, bool withPrefix) {
    const std::vector<Bytes> tokens = {
        Join({Str("strf"), Bytes(44, 0), RecordBuilder().Size(20).Build()}),
        Join({Str("strf"), Bytes(44, 0), RecordBuilder().Size(20).Version(5).Variant(5).Build()}),
        Join({Str("strf"), Bytes(44, 0), RecordBuilder().Size(20).Version(6).Kind(2).Build()}),
        Join({Str("strf"), Bytes(40, 0), RecordBuilder().Size(24).Build()}),  // magic 4 bytes too late
        Join({Str("JUNK"), Bytes{0x40, 0, 0, 0}}),
        Join({Str("indx"), Bytes{0xF0, 0x03, 0, 0}}),
        Str("JUNX"),
        Str("inDx"),
        Join({Str("00dc"), Bytes(4, 0), SampleHeader(), Words({Word(20, 960), Word(21, 544)}), FrameEnd()}),
        Join({Str("00d"), Bytes(5, 0), Bytes{0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x04}}),
        Join({Str("01dc"), Bytes(4, 0), SampleHeader()}),
        Bytes{0x00, 0x01, 0x00, 0x05, 0x00, 0x02, 0x00, 0x04},
        Str("hdrlavih"),
        Str("strlstrh"),
        Str("strlstrh________VQRX"),
        Str("xxrlxxxh"),
        Bytes{0x00, 0x00, 0x34, 0x12},
        Str("xxNK"),
        Str("xxdx"),
        Str("00d"),
        Bytes(7, 0),
        Bytes{0x78, 0x56, 0x34, 0x12},
    };
    std::mt19937 random(seed);
    Bytes out = withPrefix ? CodecPrefix() : Bytes{};
    while (out.size() < n) {
        const Bytes& t = tokens[random() % tokens.size()];
        out.insert(out.end(), t.begin(), t.end());
        if (random() % 4 == 0) out.push_back(static_cast<std::uint8_t>(random()));
    }
    out.resize(n);
    return out;
}

TEST_P(ScanDifferential, RandomZerosAndText) {
    Differential d(GetParam());
    for (std::uint32_t seed : {1u, 2u, 3u}) d.AddWithEveryOption("random", RandomBytes(20000 + seed * 997, seed));
    d.AddWithEveryOption("zeros", Bytes(70000, 0));
    d.AddWithEveryOption("one byte", Bytes{'J'});
    d.AddWithEveryOption("text", Text(30011, 7));
    d.AddWithEveryOption("codec head then text", Join({CodecPrefix(), Text(5000, 8)}));
    d.Check();
}

// Long zero runs that end in a landmark at every distance from where the
// run began: the fast pass skips such runs in steps and must stop short of
// a landmark that lies just behind one.
TEST_P(ScanDifferential, LandmarksBehindZeroRuns) {
    const Bytes record = Join({Str("strf"), Bytes(44, 0), RecordBuilder().Size(20).Build()});
    const Bytes frame = Join({Str("00dc"), Bytes(4, 0), SampleHeader(), Words({Word(20, 960), Word(21, 544)}), FrameEnd()});
    const Bytes landmarks[] = {record, Join({Str("JUNK"), Bytes{0x40, 0, 0, 0}}), frame, Str("hdrlavih"),
                               Str("strlstrhxxxxxxxxVQRX")};
    Differential d(GetParam());
    std::size_t turn = 0;
    for (std::size_t run = 300; run < 300 + 140; ++run) {
        for (const Bytes& l : landmarks) {
            const Bytes head = Join({CodecPrefix(), record, Bytes(run, 0), l, Bytes(run % 7 * 40, 0), frame});
            d.Add("zero run of " + std::to_string(run), head, Options()[turn++ % Options().size()]);
        }
        d.Add("zeros then a record", Join({Bytes(run, 0), record, Bytes(run, 0)}),
              Options()[turn++ % Options().size()]);
    }
    d.Check();
}

TEST_P(ScanDifferential, AdversarialStreams) {
    Differential d(GetParam());
    const Bytes record = Join({Str("strf"), Bytes(44, 0), RecordBuilder().Size(20).Build()});
    d.AddWithEveryOption("many records", Join({CodecPrefix(), Repeat(record, 20000)}));
    d.AddWithEveryOption("many main headers", Repeat(Str("hdrlavih"), 9000));
    d.AddWithEveryOption("many stream lists", Repeat(Str("strlstrhVQRX"), 9000));
    d.AddWithEveryOption("00d everywhere", Join({CodecPrefix(), record, Repeat(Str("00d"), 9000)}));
    d.AddWithEveryOption("filter bait everywhere",
                         Join({CodecPrefix(), record, Repeat(Join({Str("xxrlxxxhxxNKxxdx"), Bytes{0, 0, 0x34, 0x12},
                                                                   Bytes{0, 0, 0, 0, 0, 0x02, 0, 0x04}}),
                                                             9000)}));
    std::size_t turn = 0;
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        const std::size_t size = 200 + seed * 37 % 3000;
        d.Add("token soup " + std::to_string(seed), TokenSoup(size, seed, seed % 5 != 0),
              Options()[turn++ % Options().size()]);
    }
    d.Check();
}

}  // namespace
}  // namespace sw

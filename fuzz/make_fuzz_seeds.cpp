// Writes the fuzz seed corpus into a directory: clips laid out by the
// project's AVI builder, one per kind of head the tool meets, each under a
// few option and tag combinations. The heads end before the index so that
// the seeds stay a few KB and executions stay fast.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "tools/avi_builder.h"

namespace {

using namespace sw::avi;
namespace fs = std::filesystem;

struct Run {
    const char* name;
    bool restore = false;
    bool list = false;
    std::vector<std::string> tags;
};

const Run PLAIN{"plain", false, false, {}};
const Run RESTORE_LIST{"restore-list", true, true, {}};
const Run TAGS{"tags", false, true, {"TAKE=3", "LOGC=New Shot", "WBAL=1.0,1.245,2.344", "PRCS=9"}};
const Run ODD_TAGS{"odd-tags", true, false, {"", "Director=Jane Sample", "DATE=2007-01-02", "TIMC=01:02:03:04:05:06:07"}};

class SeedWriter {
public:
    explicit SeedWriter(fs::path dir) : dir_(std::move(dir)) {}

    void Add(const std::string& name, const Bytes& head, const std::vector<Run>& runs) {
        for (const Run& run : runs) {
            Bytes input{sw::fuzz::OptionsByte(run.restore, run.list, run.tags.size())};
            for (const std::string& tag : run.tags) {
                input.push_back(sw::fuzz::LITERAL_TAG);
                input.insert(input.end(), tag.begin(), tag.end());
                input.push_back(0);
            }
            input.insert(input.end(), head.begin(), head.end());
            Write(name + "-" + run.name, input);
        }
    }

    bool ok() const { return ok_; }
    int count() const { return count_; }

private:
    void Write(const std::string& name, const Bytes& input) {
        std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
        if (!out) {
            std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", (dir_ / name).string().c_str());
            ok_ = false;
        }
        ++count_;
    }

    fs::path dir_;
    bool ok_ = true;
    int count_ = 0;
};

// The clip up to its index; the first frame and what follows it stay in.
Bytes Head(const Clip& clip) { return Bytes(clip.bytes.begin(), clip.bytes.begin() + clip.idx1); }
Bytes Cut(const Clip& clip, std::size_t end) { return Bytes(clip.bytes.begin(), clip.bytes.begin() + end); }

// Room for the largest growth a record of `size` needs, and some to spare.
std::uint32_t RoomyFor(std::uint32_t size) {
    std::uint32_t growth = size < 896 ? 896 - size : 0;
    return 2 * growth + 128;
}
// Just enough: the room test and the moved block both pass with nothing over.
std::uint32_t TightFor(std::uint32_t size) {
    std::uint32_t growth = size < 896 ? 896 - size : 0;
    std::uint32_t room = size <= 944 ? 945 - size : 0;
    std::uint32_t block = 2 * growth > 8 ? 2 * growth - 8 : 0;
    return room > block ? room : block;
}

ClipLayout Layout(std::uint32_t version, std::uint32_t size, Following following, std::uint32_t followingSize) {
    ClipLayout layout;
    layout.recordVersion = version;
    layout.recordSize = size;
    layout.following = following;
    layout.followingSize = followingSize;
    return layout;
}

Bytes FrameWith(std::initializer_list<std::uint32_t> sizeWords, Bytes metadata = {}) {
    return Join({SampleHeader(), Words(sizeWords), metadata, FrameEnd()});
}

std::vector<MetaItem> SomeItems() {
    return {Item("REEL", 'c', "A001"), Item("TIMC", 'c', "01:00:00:00"),
            Item("TAKE", 'L', std::string_view("\x03\0\0\0", 4)), Item("ABCD", 'c', "eleven char")};
}

void Records(SeedWriter& seeds) {
    for (std::uint32_t version = 0; version <= 8; ++version) {
        const std::uint32_t size = version < 6 ? 800 : 896;
        Clip clip = BuildClip(Layout(version, size, Following::Junk, RoomyFor(size)));
        seeds.Add("version" + std::to_string(version), Head(clip), {PLAIN, TAGS});
    }
    for (std::uint32_t size : {508u, 848u, 849u, 892u, 893u, 896u, 940u, 1000u}) {
        Clip clip = BuildClip(Layout(5, size, Following::Junk, RoomyFor(size)));
        seeds.Add("size" + std::to_string(size), Head(clip), {PLAIN});
    }
    // Versions 0 to 3 carry the old layout in a short record.
    Clip old = BuildClip(Layout(2, 508, Following::Junk, RoomyFor(508)));
    seeds.Add("version2-size508", Head(old), {TAGS});
}

void FollowingChunks(SeedWriter& seeds) {
    for (std::uint32_t size : {800u, 848u}) {
        const std::string s = std::to_string(size);
        seeds.Add("junk-tight" + s, Head(BuildClip(Layout(5, size, Following::Junk, TightFor(size)))), {PLAIN});
        seeds.Add("junk-noroom" + s, Head(BuildClip(Layout(5, size, Following::Junk, 944 - size))), {PLAIN});
        seeds.Add("indx-roomy" + s, Head(BuildClip(Layout(5, size, Following::Indx, RoomyFor(size)))), {PLAIN, TAGS});
        seeds.Add("indx-tight" + s, Head(BuildClip(Layout(5, size, Following::Indx, TightFor(size)))), {PLAIN});
    }
    seeds.Add("indx-growth47", Head(BuildClip(Layout(5, 849, Following::Indx, RoomyFor(849)))), {PLAIN});
    // A JUNK with room but shorter than twice the growth: only its header moves.
    seeds.Add("junk-short600", Head(BuildClip(Layout(5, 600, Following::Junk, 536))), {PLAIN, TAGS});
    // Super index entries in use past the first, which move with its head
    // at a growth of 96 and not at 48.
    for (std::uint32_t size : {800u, 848u}) {
        ClipLayout layout = Layout(5, size, Following::Indx, 1000);
        layout.superIndexEntries = 2;
        layout.frames.assign(2, DefaultFrame());
        seeds.Add("indx-entries2-" + std::to_string(size), Head(BuildClip(layout)), {PLAIN});
    }
    seeds.Add("indx-current", Head(BuildClip(Layout(7, 896, Following::Indx, 256))), {PLAIN, TAGS});
    seeds.Add("none-following", Head(BuildClip(Layout(5, 800, Following::None, 0))), {PLAIN});

    // The zero test covers the growth's bytes from 48 bytes after the id: a
    // byte at its last place blocks the upgrade, the next one does not.
    for (std::uint32_t at : {40u + 96u - 1u, 40u + 96u}) {
        ClipLayout layout = Layout(5, 800, Following::Junk, RoomyFor(800));
        layout.followingData.assign(at + 1, 0);
        layout.followingData[at] = 0x5A;
        seeds.Add("junk-content" + std::to_string(at), Head(BuildClip(layout)), {PLAIN});
    }
    ClipLayout full = Layout(7, 896, Following::Junk, 300);
    full.followingData.assign(300, 0xEE);
    seeds.Add("junk-full-current", Head(BuildClip(full)), {TAGS});
}

void Streams(SeedWriter& seeds) {
    for (Audio audio : {Audio::Before, Audio::After}) {
        ClipLayout layout = Layout(5, 800, Following::Junk, RoomyFor(800));
        layout.audio = audio;
        seeds.Add(audio == Audio::Before ? "audio-first" : "audio-second", Head(BuildClip(layout)), {PLAIN});
    }
    ClipLayout lower = Layout(5, 800, Following::Junk, RoomyFor(800));
    lower.handler = "vqrx";
    seeds.Add("handler-lower", Head(BuildClip(lower)), {PLAIN});

    ClipLayout variant = Layout(5, 800, Following::Junk, RoomyFor(800));
    variant.variantCode = 3;
    variant.width = 960;
    variant.height = 540;
    seeds.Add("variant3-half", Head(BuildClip(variant)), {PLAIN});

    // Landmark text inside the record, where the pass meets it first.
    ClipLayout text = Layout(7, 896, Following::Junk, 256);
    text.fillRecord = [](sw::CodecExtHeader& r) {
        r.set_reel_name("JUNK");
        r.set_log_comment("indx 00dc strf");
    };
    seeds.Add("record-text", Head(BuildClip(text)), {PLAIN, TAGS});
}

// Landmarks that steer the pass out of the chunk it means to edit: a strf
// last in its list with JUNK padding behind the header list, record-like
// bytes in an INFO text, a stale copy of the stream list in JUNK.
void Structure(SeedWriter& seeds) {
    ClipLayout last = Layout(5, 800, Following::None, 0);
    last.beforeMovi = {JunkChunk(1024)};
    seeds.Add("strf-last-junk-behind-hdrl", Head(BuildClip(last)), {PLAIN});

    ClipLayout info = Layout(7, 896, Following::None, 0);
    info.beforeMovi = {InfoList(LooseRecord()),
                       JunkChunk(1024)};
    seeds.Add("record-in-info", Head(BuildClip(info)), {TAGS});

    ClipLayout stale = Layout(7, 896, Following::Junk, 256);
    const Clip own = BuildClip(stale);
    stale.beforeMovi = {JunkChunk(2048, Bytes(own.bytes.begin() + own.streamList - 8,
                                              own.bytes.begin() + *own.following))};
    seeds.Add("stale-stream-list", Head(BuildClip(stale)), {RESTORE_LIST});
}

void Frames(SeedWriter& seeds) {
    struct Case {
        const char* name;
        std::uint32_t width, height;
        Bytes frame;
    };
    const std::vector<Case> cases = {
        {"half-20-21", 960, 540, FrameWith({Word(20, 960), Word(21, 544)})},
        {"doubled-20-21", 1920, 1080, FrameWith({Word(20, 960), Word(21, 544)})},
        {"half-20-85", 960, 544, FrameWith({Word(20, 960), Word(85, 544), Word(21, 540)})},
        {"doubled-27-28", 1920, 1080, FrameWith({Word(27, 120), Word(28, 68)})},
        {"half-28-only", 960, 540, FrameWith({Word(28, 68)})},
        {"fallback-1024", 1024, 540, FrameWith({})},
        {"nested-size", 960, 540, FrameWith({Word(0x2100, 2), Word(20, 960), Word(21, 544)})},
        {"metadata-6000", 960, 540, FrameWith({Word(20, 960), Word(21, 544)}, MetadataChunk(0x6000, SomeItems()))},
        {"metadata-4002", 1920, 1080, FrameWith({Word(20, 960), Word(21, 544)}, MetadataChunk(0x4002, SomeItems()))},
    };
    for (const Case& c : cases) {
        ClipLayout layout = Layout(7, 896, Following::Junk, 256);
        layout.width = c.width;
        layout.height = c.height;
        layout.frames = {c.frame};
        seeds.Add(c.name, Head(BuildClip(layout)), {PLAIN, RESTORE_LIST});
    }

    // Two metadata chunks are one list only with more than 256 bytes behind
    // the first: the padding keeps the second one in reach.
    Bytes padding(300, 0x11);
    ClipLayout two = Layout(7, 896, Following::Junk, 256);
    two.width = 960;
    two.height = 540;
    two.frames = {Join({SampleHeader(), Words({Word(20, 960), Word(21, 544)}), MetadataChunk(0x6000, SomeItems()),
                        Words({Word(5, 5)}), MetadataChunk(0x4002, {Item("SCEN", 'L', std::string_view("\x2a\0\0\0", 4))}),
                        FrameEnd(), padding})};
    seeds.Add("metadata-two-chunks", Head(BuildClip(two)), {RESTORE_LIST});

    ClipLayout db = Layout(5, 800, Following::Junk, RoomyFor(800));
    db.frameId = "00db";
    db.width = 960;
    db.height = 540;
    seeds.Add("frame-00db", Head(BuildClip(db)), {PLAIN, ODD_TAGS});

    // A second record, in a frame the pass does not take for the first
    // video frame; the last record met wins.
    ClipLayout second = Layout(5, 800, Following::Junk, RoomyFor(800));
    second.width = 960;
    second.height = 540;
    Bytes inner = LooseRecord(RecordBuilder().Size(64));
    second.frames = {inner, DefaultFrame()};
    seeds.Add("second-record", Head(BuildClip(second)), {PLAIN, RESTORE_LIST});
}

// Heads cut off inside each landmark, where the bounds checks matter.
void Cuts(SeedWriter& seeds) {
    ClipLayout layout = Layout(5, 800, Following::Junk, RoomyFor(800));
    layout.width = 960;
    layout.height = 540;
    Clip clip = BuildClip(layout);
    const std::vector<std::pair<const char*, std::size_t>> cuts = {
        {"cut-avih", clip.mainHeader + 6},
        {"cut-handler", clip.streamList + 18},
        {"cut-record-codes", clip.record + 14},
        {"cut-record-fields", clip.record + 600},
        {"cut-junk-size", *clip.following + 6},
        {"cut-junk-zero-test", *clip.following + 48 + 50},
        {"cut-junk-moved-block", *clip.following + 150},
        {"cut-frame-header", clip.firstFrame + 5},
        {"cut-frame-tags", clip.firstFrame + 30},
    };
    for (const auto& [name, end] : cuts) seeds.Add(name, Cut(clip, end), {PLAIN, TAGS});
}

// Heads of whole pages, which FileBuffer allocates the other way: one ends
// with the file, one in the first frame's size tags.
void Pages(SeedWriter& seeds) {
    ClipLayout whole = Layout(5, 800, Following::Junk, RoomyFor(800));
    whole.width = 960;
    whole.height = 540;
    whole.totalLength = 4096;
    Clip clip = BuildClip(whole);
    if (clip.bytes.size() == 4096) seeds.Add("page-whole", clip.bytes, {PLAIN, TAGS});

    // Move the first frame by growing the JUNK until the head's page ends
    // inside the frame's width word.
    constexpr std::uint32_t PAGE = 4096;
    ClipLayout cut = whole;
    cut.totalLength.reset();
    const std::uint32_t firstFrame = BuildClip(cut).firstFrame;
    if (firstFrame + 12 > PAGE) return;
    cut.followingSize += PAGE - 12 - firstFrame;
    Clip shifted = BuildClip(cut);
    if (shifted.firstFrame + 12 == PAGE) seeds.Add("page-cut-frame", Cut(shifted, PAGE), {PLAIN, RESTORE_LIST});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
        return 2;
    }
    std::error_code error;
    fs::create_directories(argv[1], error);
    if (error) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot make %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    SeedWriter seeds{fs::path(argv[1])};
    Records(seeds);
    FollowingChunks(seeds);
    Streams(seeds);
    Structure(seeds);
    Frames(seeds);
    Cuts(seeds);
    Pages(seeds);
    if (!seeds.ok()) return 1;
    std::printf("make_fuzz_seeds: %d seeds in %s\n", seeds.count(), argv[1]);
    return 0;
}

// Writes the file trees of bench/tree_bench.sh, each with a manifest that
// gives, for every file, the bytes an ideal pass has to read (see Needed).
//
//   make_bench_tree seeds DIR COUNT
//       COUNT distinct current clips of this codec, DIR/seed_N.avi, for
//       ffmpeg to copy into its own layout (first frame near 8 KiB)
//   make_bench_tree tree DIR MANIFEST CLIPS --remuxed FILE... --other FILE...
//       the realistic tree: CLIPS clips in DIR/day_D/card_C/, 35 % built
//       here with the first frame near 64 KiB, 35 % copies of the --remuxed
//       files, 30 % copies of the --other files (other codecs)
//   make_bench_tree worst DIR MANIFEST COUNT
//       COUNT files with no stream list, half random bytes, half zeros,
//       1 MiB to 3 MiB each, in DIR/day_D/card_C/
//   make_bench_tree clips DIR MANIFEST COUNT --remuxed FILE...
//       the batch to edit: COUNT clips of this codec in DIR/day_D/card_C/,
//       half built here (first frame near 64 KiB), half copies of the
//       --remuxed files, in turn; each keeps its length, but only its first
//       MiB is written (the tool never reads further): the rest is a hole
//
// Manifest lines: "NEEDED SIZE KIND PATH", PATH relative to DIR. Everything
// is drawn from fixed seeds, so the same command writes the same bytes.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_order.h"
#include "core/file_buffer.h"
#include "tools/avi_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace sw;
using namespace sw::avi;

constexpr std::size_t HEAD = FILE_BUFFER_SIZE;
constexpr std::size_t MIB = 1 << 20;
// Every tree is laid out like camera cards copied onto a drive.
constexpr int DAYS = 4;
constexpr int CARDS_PER_DAY = 5;

// ---- what an ideal pass reads ------------------------------------------------

bool At(const Bytes& b, std::size_t end, std::size_t p, std::string_view s) {
    return p + s.size() <= end && std::equal(s.begin(), s.end(), b.begin() + static_cast<std::ptrdiff_t>(p));
}

// Where a walk over the tag words from `p` that looks for `sought` stops
// reading: right behind the word that ends it. Follows the rules of the
// frame size fix's tag walk.
struct WalkEnd {
    std::size_t end;
    bool found;
};
WalkEnd TagWalk(const Bytes& b, std::size_t head, std::size_t p, int sought) {
    std::int64_t r = static_cast<std::int64_t>(head - p);
    for (;;) {
        if (r < 4) return {p, false};
        const std::uint32_t word = LoadBe32(b.data() + p);
        p += 4;
        r -= 4;
        int tag = static_cast<std::int16_t>(word >> 16);
        if (tag < 0) tag = static_cast<std::int16_t>(-tag);
        const std::uint16_t value = word & 0xFFFF;
        std::int64_t length = 0;
        if (tag & 0x2000)
            length = (static_cast<std::int64_t>(tag & 0xFF) << 16) + value;
        else if ((tag & 0x4000) || tag == 2)
            length = value;
        if (tag >= 0x0100 && tag <= 0x1FFF) return {p, false};
        if (tag == sought) return {p, true};
        if (length != 0) {
            if (r < length * 4) return {p, false};
            if (tag >> 8 != 0x21 && tag >> 8 != 0x22) {
                p += static_cast<std::size_t>(length) * 4;
                r -= length * 4;
            }
        }
        if (tag == 18 || tag == 24 || r <= 0) return {p, false};
    }
}

// The length of the head that a pass which loads only what it reaches must
// have read to act and print exactly as one over the whole first MiB, for
// the command line the bench runs (no tags, no options):
// - no stream list: all of it, since one could begin at any later byte;
// - a first stream list of another codec or an audio stream: up to the end
//   of its strh chunk, which settles that nothing later is acted on;
// - this codec's stream: up to the end of the first frame's tag words that
//   the frame size fix walks over (its longest walk is the one for a size
//   tag the frame lacks); the record and the chunk behind it lie before the
//   frame. A clip of this codec whose first frame lies beyond the head needs
//   all of it.
// The pass only ever reads forward, so the bytes it needs are a prefix.
std::size_t Needed(const Bytes& b) {
    const std::size_t head = std::min(b.size(), HEAD);
    std::size_t list = 0;
    while (list < head && !At(b, head, list, "strlstrh")) ++list;
    if (list == head) return head;
    if (!At(b, head, list + 16, "VQRX")) {
        const std::size_t strhEnd = list + 4 + 8 + (list + 12 <= head ? LoadLe32(b.data() + list + 8) : 0);
        return std::min(head, std::max(strhEnd, list + 20));
    }
    // A frame: a "00d" id, then 00 01 00 xx 00 02 00 04.
    auto frameAt = [&](std::size_t p) {
        static constexpr std::uint8_t start[8] = {0, 1, 0, 0, 0, 2, 0, 4};
        for (std::size_t i = 0; i < 8; ++i) {
            if (i != 3 && b[p + i] != start[i]) return false;
        }
        return At(b, head, p - 8, "00d");
    };
    for (std::size_t p = list + 8; p + 8 <= head; ++p) {
        if (!frameAt(p)) continue;
        std::size_t end = p + 8;
        const WalkEnd width = TagWalk(b, head, p, 20);
        end = std::max(end, width.end);
        if (width.found) {
            const WalkEnd tall = TagWalk(b, head, p, 85);
            end = std::max(end, tall.end);
            if (!tall.found) end = std::max(end, TagWalk(b, head, p, 21).end);
        } else {
            end = std::max({end, TagWalk(b, head, p, 27).end, TagWalk(b, head, p, 28).end});
        }
        return std::min(head, end);
    }
    return head;
}

// ---- the files ---------------------------------------------------------------

// Compressed pictures look like noise; frames take slices of one pool.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : pool_(8 * MIB) {
        std::mt19937_64 random(seed);
        for (std::size_t i = 0; i < pool_.size(); i += 8) StoreLe64(pool_.data() + i, random());
    }
    Bytes Slice(std::size_t n, std::mt19937& pick) const {
        const std::size_t from = std::uniform_int_distribution<std::size_t>(0, pool_.size() - n)(pick);
        return Bytes(pool_.begin() + static_cast<std::ptrdiff_t>(from),
                     pool_.begin() + static_cast<std::ptrdiff_t>(from + n));
    }

private:
    static void StoreLe64(std::uint8_t* p, std::uint64_t v) {
        StoreLe32(p, static_cast<std::uint32_t>(v));
        StoreLe32(p + 4, static_cast<std::uint32_t>(v >> 32));
    }
    Bytes pool_;
};

int Draw(std::mt19937& random, int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

// A camera's frame: its header, the size words (announced at twice this
// size, so the size fix leaves the clip alone), the first frame's metadata,
// the word that ends every walk, then picture data.
Bytes Frame(bool first, std::size_t pictureBytes, const Noise& noise, std::mt19937& random) {
    Bytes meta;
    if (first) {
        meta = MetadataChunk(0x6000, {Item("REEL", 'c', "A001"), Item("TIMC", 'c', "01:00:00:00"),
                                      Item("TAKE", 'L', std::string_view("\x03\0\0\0", 4))});
    }
    return Join({SampleHeader(), Words({Word(20, 960), Word(21, 544)}), meta, Words({Word(0x1000, 0)}),
                 noise.Slice(pictureBytes, random)});
}

// A current clip of this codec of 2 to 6 MiB whose first frame lies at
// about `firstFrame` (0: wherever the default layout puts it); a quarter of
// them with a sound stream, when `sound` allows.
Bytes CameraClip(std::size_t firstFrame, bool sound, const Noise& noise, std::mt19937& random) {
    ClipLayout layout;
    layout.fillRecord = [](CodecExtHeader& r) {
        for (std::size_t i = 0; i < 3; ++i) r.set_color_matrix(i * 4 + i, 1.0f);
        for (std::size_t i = 0; i < 4; ++i) r.set_white_balance(i, 1.0f);
    };
    layout.audio = Draw(random, 0, 3) == 0 && sound ? Audio::After : Audio::None;
    if (firstFrame != 0) {
        layout.frames = {DefaultFrame()};
        const std::size_t probe = BuildClip(layout).firstFrame;
        const std::size_t grow = firstFrame > probe ? (firstFrame - probe) & ~std::size_t{1} : 0;
        layout.followingSize += static_cast<std::uint32_t>(grow);
    }
    const std::size_t target = static_cast<std::size_t>(Draw(random, 2 * 1024, 6 * 1024)) * 1024;
    layout.frames.clear();
    std::size_t total = firstFrame + 4096;
    while (total < target) {
        const std::size_t picture = static_cast<std::size_t>(Draw(random, 120, 260)) * 1024;
        layout.frames.push_back(Frame(layout.frames.empty(), picture, noise, random));
        total += picture + 64;
    }
    return BuildClip(layout).bytes;
}

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// With `headOnly`, the file gets its length but only its first MiB.
bool WriteAll(const fs::path& path, const Bytes& bytes, bool headOnly = false) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::size_t written = headOnly ? std::min(bytes.size(), HEAD) : bytes.size();
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(written));
    if (!out.flush()) return false;
    out.close();
    std::error_code error;
    if (written < bytes.size()) fs::resize_file(path, bytes.size(), error);
    return !error;
}

// Writes the files in card directories, in the order given, and the manifest.
class TreeWriter {
public:
    TreeWriter(fs::path dir, std::size_t count, bool headOnly = false)
        : dir_(std::move(dir)),
          perCard_((count + DAYS * CARDS_PER_DAY - 1) / (DAYS * CARDS_PER_DAY)),
          headOnly_(headOnly) {}

    bool Add(const std::string& kind, const Bytes& bytes) {
        const std::size_t card = index_ / perCard_;
        char rel[64];
        std::snprintf(rel, sizeof rel, "day_%zu/card_%c/clip_%04zu.avi", card / CARDS_PER_DAY + 1,
                      static_cast<char>('A' + card % CARDS_PER_DAY), index_ + 1);
        ++index_;
        std::error_code error;
        fs::create_directories((dir_ / rel).parent_path(), error);
        if (!WriteAll(dir_ / rel, bytes, headOnly_)) {
            std::printf("make_bench_tree: cannot write %s\n", (dir_ / rel).c_str());
            return false;
        }
        lines_ += std::to_string(Needed(bytes)) + " " + std::to_string(bytes.size()) + " " + kind + " " + rel + "\n";
        return true;
    }
    bool Finish(const fs::path& manifest) const {
        std::ofstream out(manifest, std::ios::trunc);
        out << lines_;
        return static_cast<bool>(out.flush());
    }

private:
    fs::path dir_;
    std::size_t perCard_;
    bool headOnly_;
    std::size_t index_ = 0;
    std::string lines_;
};

bool Count(const char* text, std::size_t& out) {
    const std::string_view s{text};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && end == s.data() + s.size() && out > 0 && out <= 100000;
}

int Usage() {
    std::printf(
        "usage: make_bench_tree seeds DIR COUNT\n"
        "       make_bench_tree tree DIR MANIFEST CLIPS --remuxed FILE... --other FILE...\n"
        "       make_bench_tree worst DIR MANIFEST COUNT\n"
        "       make_bench_tree clips DIR MANIFEST COUNT --remuxed FILE...\n");
    return 2;
}

int Seeds(const fs::path& dir, std::size_t count) {
    const Noise noise(1);
    std::mt19937 random(2);
    std::error_code error;
    fs::create_directories(dir, error);
    for (std::size_t i = 0; i < count; ++i) {
        const fs::path out = dir / ("seed_" + std::to_string(i) + ".avi");
        // Without sound: ffmpeg would reserve index space for that stream
        // too, and the first frame would move to about 15 KiB.
        if (!WriteAll(out, CameraClip(0, false, noise, random))) {
            std::printf("make_bench_tree: cannot write %s\n", out.c_str());
            return 1;
        }
    }
    return 0;
}

// Every kind is spread evenly over the tree, as cards of several cameras
// would be after a day's offload.
int Tree(const fs::path& dir, const fs::path& manifest, std::size_t clips, const std::vector<fs::path>& remuxed,
         const std::vector<fs::path>& other) {
    std::vector<Bytes> remuxedBytes, otherBytes;
    for (const auto& f : remuxed) remuxedBytes.push_back(ReadAll(f));
    for (const auto& f : other) otherBytes.push_back(ReadAll(f));
    for (const auto* set : {&remuxedBytes, &otherBytes}) {
        for (const Bytes& b : *set) {
            if (b.empty()) {
                std::printf("make_bench_tree: an input file is empty or missing\n");
                return 1;
            }
        }
    }
    const std::size_t others = clips * 30 / 100;
    const std::size_t remuxes = (clips - others) / 2;
    std::vector<char> kinds(clips, 'c');
    std::fill_n(kinds.begin(), others, 'o');
    std::fill_n(kinds.begin() + static_cast<std::ptrdiff_t>(others), remuxes, 'r');
    std::mt19937 random(3);
    std::shuffle(kinds.begin(), kinds.end(), random);

    const Noise noise(4);
    TreeWriter writer(dir, clips);
    std::size_t nextRemux = 0, nextOther = 0;
    for (char kind : kinds) {
        bool ok = true;
        if (kind == 'c') {
            const std::size_t firstFrame = 64 * 1024 - static_cast<std::size_t>(Draw(random, 0, 3072));
            ok = writer.Add("camera", CameraClip(firstFrame, true, noise, random));
        } else if (kind == 'r') {
            ok = writer.Add("remuxed", remuxedBytes[nextRemux++ % remuxedBytes.size()]);
        } else {
            ok = writer.Add("other", otherBytes[nextOther++ % otherBytes.size()]);
        }
        if (!ok) return 1;
    }
    return writer.Finish(manifest) ? 0 : 1;
}

int Worst(const fs::path& dir, const fs::path& manifest, std::size_t count) {
    const Noise noise(5);
    std::mt19937 random(6);
    TreeWriter writer(dir, count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t size = static_cast<std::size_t>(Draw(random, 1024, 3 * 1024)) * 1024;
        const bool zeros = i % 2 == 1;
        if (!writer.Add(zeros ? "zeros" : "random", zeros ? Bytes(size, 0) : noise.Slice(size, random))) return 1;
    }
    return writer.Finish(manifest) ? 0 : 1;
}

int Clips(const fs::path& dir, const fs::path& manifest, std::size_t count, const std::vector<fs::path>& remuxed) {
    std::vector<Bytes> remuxedBytes;
    for (const auto& f : remuxed) {
        remuxedBytes.push_back(ReadAll(f));
        if (remuxedBytes.back().empty()) {
            std::printf("make_bench_tree: %s is empty or missing\n", f.c_str());
            return 1;
        }
    }
    const Noise noise(7);
    std::mt19937 random(8);
    TreeWriter writer(dir, count, true);
    for (std::size_t i = 0; i < count; ++i) {
        const bool ok = i % 2 == 0 ? writer.Add("camera", CameraClip(64 * 1024 - static_cast<std::size_t>(
                                                                                 Draw(random, 0, 3072)),
                                                                     true, noise, random))
                                   : writer.Add("remuxed", remuxedBytes[(i / 2) % remuxedBytes.size()]);
        if (!ok) return 1;
    }
    return writer.Finish(manifest) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string_view mode = argv[1];
    std::size_t count = 0;
    if (mode == "seeds" && argc == 4 && Count(argv[3], count)) return Seeds(argv[2], count);
    if (mode == "worst" && argc == 5 && Count(argv[4], count)) return Worst(argv[2], argv[3], count);
    if (mode == "clips" && argc >= 7 && Count(argv[4], count) && std::string_view(argv[5]) == "--remuxed") {
        return Clips(argv[2], argv[3], count, std::vector<fs::path>(argv + 6, argv + argc));
    }
    if (mode == "tree" && argc >= 5 && Count(argv[4], count)) {
        std::vector<fs::path> remuxed, other;
        std::vector<fs::path>* into = nullptr;
        for (int i = 5; i < argc; ++i) {
            const std::string_view a = argv[i];
            if (a == "--remuxed") {
                into = &remuxed;
            } else if (a == "--other") {
                into = &other;
            } else if (into != nullptr) {
                into->emplace_back(a);
            } else {
                return Usage();
            }
        }
        if (remuxed.empty() || other.empty()) return Usage();
        return Tree(argv[2], argv[3], count, remuxed, other);
    }
    return Usage();
}

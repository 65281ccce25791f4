#pragma once
// Runs the built tool and the independent readers (ffprobe, MediaInfo,
// ffmpeg) through the POSIX shell in a scratch directory, and reads a clip
// chunk by chunk, so that a test can state what an edited file must look
// like to someone who never saw the tool's code.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_buffer.h"
#include "events/event.h"
#include "scan/container_scan.h"
#include "scan/edit_targets.h"
#include "structure/edit_check.h"
#include "tests/support/built_tool.h"
#include "tests/support/files.h"
#include "tools/avi_builder.h"

namespace sw::peer {

namespace fs = std::filesystem;
using avi::Bytes;

using testing_support::ReadFile;
using testing_support::WriteFile;

// The clip each peer test remuxes, and what the tool says of it when its
// record cannot be upgraded.
inline const std::string kClip = "clip.avi";
inline const std::string kCannot =
    "This file (clip.avi) can't be upgraded, please send a sample to Vantric support\n";

inline std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline std::string Quote(std::string_view s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

// Looked up once per program: the answer cannot change during a run.
inline bool Available(const std::string& tool) {
    static std::map<std::string, bool> known;
    auto it = known.find(tool);
    if (it == known.end()) {
        const std::string probe = "command -v " + Quote(tool) + " > /dev/null 2>&1";
        it = known.emplace(tool, std::system(probe.c_str()) == 0).first;
    }
    return it->second;
}
// The first of the tools that is not installed, or empty.
inline std::string Missing(std::initializer_list<const char*> tools) {
    for (const char* t : tools) {
        if (!Available(t)) return t;
    }
    return {};
}

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// `command` run in `dir`, its two streams kept apart.
inline Ran Shell(const fs::path& dir, const std::string& command) {
    const fs::path out = dir / ".out", err = dir / ".err", rc = dir / ".rc";
    const std::string line = "cd " + Quote(dir.string()) + " && (" + command + ") > " + Quote(out.string()) +
                             " 2> " + Quote(err.string()) + "; echo $? > " + Quote(rc.string());
    Ran ran;
    if (std::system(line.c_str()) != 0) return ran;
    ran.status = std::atoi(ReadText(rc).c_str());
    ran.out = ReadText(out);
    ran.err = ReadText(err);
    return ran;
}

// A fresh directory per test (tests run in parallel), removed after it.
class Scratch : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string tag = std::string(info->test_suite_name()) + "_" + info->name();
        std::replace_if(tag.begin(), tag.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        dir_ = fs::temp_directory_path() / ("sw_peer_" + tag + "_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        dir_ = fs::canonical(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path At(const std::string& name) const { return dir_ / name; }
    // How the tool names a file of this directory in its "opened" line.
    std::string FullName(const std::string& name) const { return dir_.string() + "/" + name; }

    Ran Tool(const std::vector<std::string>& args) const {
        std::string command = Quote(testing_support::BuiltTool());
        for (const std::string& a : args) command.append(" ").append(Quote(a));
        return Shell(dir_, command);
    }

    fs::path dir_;
};

// ---- a clip read chunk by chunk ---------------------------------------------

struct ChunkAt {
    std::string id;
    Offset at = 0;  // the id's first byte
    std::uint32_t size = 0;
    bool operator==(const ChunkAt&) const = default;
};

// What a plain reader of the RIFF tree finds in a clip: the fields the tool
// edits, at the offsets where it finds them.
struct Facts {
    Offset mainHeader = 0;   // avih dwWidth
    Offset streamList = 0;   // the video stream's "strl"
    Offset formatChunk = 0;  // its "strf" id
    Offset record = 0;       // 48 bytes behind that id
    std::uint32_t width = 0, height = 0;
    std::uint16_t frameRight = 0, frameBottom = 0;
    std::int32_t bitmapWidth = 0, bitmapHeight = 0;
    std::uint32_t formatSize = 0, biSize = 0;
    std::uint32_t recordSize = 0, recordVersion = 0;
    ChunkAt behind;           // the chunk after strf in the stream list
    std::uint32_t frames = 0; // video chunks in movi
    bool operator==(const Facts&) const = default;
};

inline void PrintTo(const ChunkAt& c, std::ostream* os) { *os << c.id << " at " << c.at << " size " << c.size; }
inline void PrintTo(const Facts& f, std::ostream* os) {
    *os << "{avih " << f.width << "x" << f.height << " at " << f.mainHeader << ", rcFrame " << f.frameRight << "x"
        << f.frameBottom << ", bitmap " << f.bitmapWidth << "x" << f.bitmapHeight << ", strf at " << f.formatChunk
        << " size " << f.formatSize << " biSize " << f.biSize << ", record size " << f.recordSize << " version "
        << f.recordVersion << ", behind " << f.behind.id << " at " << f.behind.at << " size " << f.behind.size << ", "
        << f.frames << " frames}";
}

namespace detail {

struct Walk {
    explicit Walk(const Bytes& bytes) : b(bytes) {}
    const Bytes& b;
    Facts facts;
    std::string why;
    bool haveMain = false, haveVideo = false;

    std::string Id(std::size_t at) const { return std::string(b.begin() + at, b.begin() + at + 4); }
    bool Fail(std::string reason) {
        if (why.empty()) why = std::move(reason);
        return false;
    }

    // The children of a list from `from` up to `end` must tile it exactly.
    bool List(std::size_t from, std::size_t end, const std::string& type) {
        std::size_t p = from;
        std::size_t afterStrf = 0;  // where the chunk behind strf begins; 0 while unknown
        while (p < end) {
            if (end - p < 8) return Fail("a partial chunk header at " + std::to_string(p));
            const std::string id = Id(p);
            const std::uint32_t size = LoadLe32(b.data() + p + 4);
            const std::size_t data = p + 8;
            if (size > end - data) {
                return Fail(id + " at " + std::to_string(p) + " runs past its list's end " + std::to_string(end));
            }
            const std::size_t next = std::min(end, data + size + (size & 1));
            if (afterStrf == p) {
                facts.behind = {id, static_cast<Offset>(p), size};
                afterStrf = 0;
            }
            if (id == "LIST" || id == "RIFF") {
                if (size < 4) return Fail("a list without a type at " + std::to_string(p));
                if (!List(data + 4, data + size, Id(data))) return false;
            } else if (type == "hdrl" && id == "avih" && !haveMain && size >= 40) {
                haveMain = true;
                facts.mainHeader = static_cast<Offset>(data + 32);
                facts.width = LoadLe32(b.data() + data + 32);
                facts.height = LoadLe32(b.data() + data + 36);
            } else if (type == "strl" && id == "strh" && !haveVideo && size >= 56 && Id(data) == "vids") {
                haveVideo = true;
                facts.streamList = static_cast<Offset>(from - 4);
                facts.frameRight = LoadLe16(b.data() + data + 52);
                facts.frameBottom = LoadLe16(b.data() + data + 54);
            } else if (type == "strl" && id == "strf" && haveVideo && facts.formatChunk == 0 &&
                       static_cast<Offset>(from - 4) == facts.streamList && size >= 40) {
                facts.formatChunk = static_cast<Offset>(p);
                facts.record = static_cast<Offset>(p + 48);
                facts.formatSize = size;
                facts.biSize = LoadLe32(b.data() + data);
                facts.bitmapWidth = static_cast<std::int32_t>(LoadLe32(b.data() + data + 4));
                facts.bitmapHeight = static_cast<std::int32_t>(LoadLe32(b.data() + data + 8));
                if (size >= 40 + 12) {
                    facts.recordSize = LoadLe32(b.data() + data + 40 + 4);
                    facts.recordVersion = LoadLe32(b.data() + data + 40 + 8);
                }
                afterStrf = next;
            } else if (type == "movi" && id[2] == 'd' && (id[3] == 'c' || id[3] == 'b')) {
                ++facts.frames;
            }
            p = next;
        }
        return true;
    }
};

}  // namespace detail

// Null, with the reason, when the tree is not sound: a chunk that runs past
// its list, a list its children do not fill, a RIFF that is not the file.
inline std::optional<Facts> ReadFacts(const Bytes& b, std::string* why = nullptr) {
    detail::Walk w(b);
    bool ok = b.size() >= 12 && w.Id(0) == "RIFF" && w.Id(8) == "AVI ";
    if (!ok) w.Fail("no RIFF AVI header");
    if (ok && LoadLe32(b.data() + 4) != b.size() - 8) {
        ok = w.Fail("the RIFF size is not the file's length");
    }
    ok = ok && w.List(12, b.size(), "AVI ");
    if (ok && (!w.haveMain || !w.haveVideo || w.facts.formatChunk == 0)) ok = w.Fail("no avih, video strh or strf");
    if (!ok) {
        if (why != nullptr) *why = w.why;
        return std::nullopt;
    }
    return w.facts;
}

enum class Edit { Upgrade, Tags, Double, Restore };

// What a reader must find after the edit, given what it found before: an
// upgrade grows the record to 896 bytes into the chunk behind it, the size
// fix doubles or halves all four announced sizes.
inline Facts Expected(Facts f, Edit edit) {
    auto scale = [&](auto v) { return static_cast<decltype(v)>(edit == Edit::Double ? v * 2 : v / 2); };
    switch (edit) {
        case Edit::Upgrade: {
            const std::uint32_t g = 896 - f.recordSize;
            f.formatSize += g;
            f.biSize = f.formatSize;
            f.recordSize = 896;
            f.recordVersion = 7;
            f.behind.at += g;
            f.behind.size -= g;
            break;
        }
        case Edit::Tags:
            break;
        case Edit::Double:
        case Edit::Restore:
            f.width = scale(f.width);
            f.height = scale(f.height);
            f.frameRight = scale(f.frameRight);
            f.frameBottom = scale(f.frameBottom);
            f.bitmapWidth = scale(f.bitmapWidth);
            f.bitmapHeight = scale(f.bitmapHeight);
            if (edit == Edit::Restore) f.recordVersion = 6;
            break;
    }
    return f;
}

// ---- which bytes an edit may change -----------------------------------------

struct Span {
    Offset from = 0;
    std::uint32_t length = 0;
    std::string what;
};

inline testing::AssertionResult ChangedOnlyIn(const Bytes& before, const Bytes& after, const std::vector<Span>& spans) {
    if (before.size() != after.size()) {
        return testing::AssertionFailure() << "length went from " << before.size() << " to " << after.size();
    }
    std::ostringstream stray;
    std::size_t count = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        const bool allowed = std::any_of(spans.begin(), spans.end(), [&](const Span& s) {
            return i >= s.from && i - s.from < s.length;
        });
        if (allowed) continue;
        if (count++ < 8) {
            stray << " 0x" << std::hex << i << std::dec << " (" << int(before[i]) << " -> " << int(after[i]) << ")";
        }
    }
    if (count == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << count << " bytes changed outside the edited fields:" << stray.str();
}

// Spans of a record at `record`, given relative to its first byte.
inline std::vector<Span> InRecord(Offset record, std::vector<Span> fields) {
    for (Span& s : fields) s.from += record;
    return fields;
}
// A text field's last byte is never written.
inline Span TextField(Offset at, std::uint32_t width, std::string what) { return {at, width - 1, std::move(what)}; }

// An upgrade of a record of version 4 or 5 grown into the chunk behind it:
// the g bytes moved, or at least the chunk header written at L + g.
inline std::vector<Span> UpgradeSpans(const Facts& f) {
    const std::uint32_t g = 896 - f.recordSize;
    const Offset L = f.behind.at;
    return {{f.formatChunk + 4, 2, "strf size, low half"},
            {f.formatChunk + 8, 2, "biSize, low half"},
            {f.record + 4, 8, "record size and version"},
            {f.record + 580, 4, "process_flags"},
            {f.record + f.recordSize, g, "the growth"},
            {L + g, std::max(g, 8u), "the moved chunk head"}};
}
inline std::vector<Span> SizeFixSpans(const Facts& f, bool restore) {
    std::vector<Span> s = {{f.mainHeader, 8, "dwWidth, dwHeight"},
                           {f.streamList + 64, 4, "rcFrame right, bottom"},
                           {f.formatChunk + 12, 8, "biWidth, biHeight"}};
    if (restore) s.push_back({f.record + 8, 4, "version"});
    return s;
}

// ---- what the readers say ---------------------------------------------------

// ffprobe's flat output, one map per stream.
struct Probe {
    Ran ran;
    std::vector<std::map<std::string, std::string>> streams;
};

inline Probe Ffprobe(const fs::path& clip) {
    Probe p;
    p.ran = Shell(clip.parent_path(), "ffprobe -v error -show_streams -count_packets -of flat " + Quote(clip.string()));
    std::istringstream lines(p.ran.out);
    const std::string prefix = "streams.stream.";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        const std::size_t dot = line.find('.', prefix.size()), eq = line.find('=');
        if (dot == std::string::npos || eq == std::string::npos || eq < dot) continue;
        const std::size_t index = std::stoul(line.substr(prefix.size(), dot - prefix.size()));
        if (p.streams.size() <= index) p.streams.resize(index + 1);
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        p.streams[index][line.substr(dot + 1, eq - dot - 1)] = value;
    }
    return p;
}

// ffprobe opens the clip without a complaint and reads every packet of
// every stream, and shows the video stream with the announced size and the
// record as its extradata.
inline testing::AssertionResult FfprobeShows(const fs::path& clip, const Facts& f) {
    const Probe p = Ffprobe(clip);
    if (p.ran.status != 0 || !p.ran.err.empty()) {
        return testing::AssertionFailure() << "ffprobe ended with " << p.ran.status << ": " << p.ran.err;
    }
    std::ostringstream wrong;
    bool video = false;
    for (std::size_t i = 0; i < p.streams.size(); ++i) {
        auto field = [&](const std::string& k) {
            auto it = p.streams[i].find(k);
            return it == p.streams[i].end() ? std::string("(none)") : it->second;
        };
        auto expect = [&](const std::string& k, const std::string& v) {
            if (field(k) != v) wrong << " stream " << i << " " << k << "=" << field(k) << " (expected " << v << ")";
        };
        expect("nb_read_packets", std::to_string(f.frames));
        if (field("codec_type") != "video") continue;
        video = true;
        expect("codec_tag_string", "VQRX");
        expect("width", std::to_string(f.bitmapWidth));
        expect("height", std::to_string(f.bitmapHeight));
        expect("extradata_size", std::to_string(f.recordSize));
    }
    if (!video) wrong << " no video stream";
    if (wrong.str().empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "ffprobe shows" << wrong.str();
}

// Every packet as ffprobe reads it: stream, times, position, size, flags
// (from the index where the clip has one) and a hash of its data. Empty
// when ffprobe complains.
inline std::string Packets(const fs::path& clip) {
    const Ran ran = Shell(clip.parent_path(), "ffprobe -v error -show_packets -show_data_hash md5 -of compact " +
                                                  Quote(clip.string()));
    return ran.status == 0 && ran.err.empty() ? ran.out : std::string();
}

// The streams as MediaInfo sums them up; a video stream's size comes from
// the clip's index, so a lost index entry shows here.
inline std::string MediaInfoStreams(const fs::path& clip) {
    std::string all;
    for (const char* form : {"General;%VideoCount% video, %AudioCount% audio, %Duration% ms",
                             "Video;%CodecID% %Width%x%Height% %FrameCount% frames %StreamSize% bytes %Duration% ms",
                             "Audio;%CodecID% %SamplingRate% Hz %StreamSize% bytes %Duration% ms"}) {
        all += Shell(clip.parent_path(), "mediainfo " + Quote(std::string("--Inform=") + form) + " " +
                                             Quote(clip.string())).out;
    }
    return all;
}

// MediaInfo's chunk trace: one entry per line, "OFFSET  Key: value".
struct TraceLine {
    Offset at = 0;
    std::string key;
    std::string value;
};

inline std::vector<TraceLine> MediaInfoTrace(const fs::path& clip) {
    const Ran ran = Shell(clip.parent_path(), "mediainfo --Details=1 " + Quote(clip.string()));
    std::vector<TraceLine> trace;
    std::istringstream lines(ran.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t gap = line.find(' '), colon = line.find(':');
        if (gap == 0 || gap == std::string::npos || colon == std::string::npos || colon < gap) continue;
        TraceLine t;
        char* end = nullptr;
        t.at = static_cast<Offset>(std::strtoul(line.c_str(), &end, 16));
        if (end != line.c_str() + gap) continue;
        const std::size_t k = line.find_first_not_of(' ', gap);
        t.key = line.substr(k, colon - k);
        const std::size_t v = line.find_first_not_of(' ', colon + 1);
        t.value = v == std::string::npos ? "" : line.substr(v);
        trace.push_back(std::move(t));
    }
    return trace;
}

// MediaInfo must positively show each field at its offset: it says nothing
// when a chunk header it expects is simply not where the sizes lead, so
// only finding the chunk behind strf at its new place proves the edit.
inline testing::AssertionResult MediaInfoShows(const fs::path& clip, const Facts& f) {
    const std::vector<TraceLine> trace = MediaInfoTrace(clip);
    std::ostringstream missing;
    auto expect = [&](Offset at, const std::string& key, const std::string& value) {
        // Numbers come as "936 (0x000003A8)".
        const bool shown = std::any_of(trace.begin(), trace.end(), [&](const TraceLine& t) {
            return t.at == at && t.key == key && (t.value == value || t.value.rfind(value + " (", 0) == 0);
        });
        if (!shown) missing << " " << key << "=" << value << " at 0x" << std::hex << at << std::dec << ";";
    };
    expect(f.mainHeader, "Width", std::to_string(f.width));
    expect(f.mainHeader + 4, "Height", std::to_string(f.height));
    expect(f.streamList + 64, "Frame_Right", std::to_string(f.frameRight));
    expect(f.streamList + 66, "Frame_Bottom", std::to_string(f.frameBottom));
    expect(f.formatChunk, "Name", "strf");
    expect(f.formatChunk + 4, "Size", std::to_string(f.formatSize));
    expect(f.formatChunk + 8, "Size", std::to_string(f.biSize));
    expect(f.formatChunk + 12, "Width", std::to_string(f.bitmapWidth));
    expect(f.formatChunk + 16, "Height", std::to_string(f.bitmapHeight));
    expect(f.record, "Unknown", std::string("(").append(std::to_string(f.formatSize - 40)).append(" bytes)"));
    expect(f.behind.at, "Name", f.behind.id);
    expect(f.behind.at + 4, "Size", std::to_string(f.behind.size));
    if (missing.str().empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "MediaInfo's trace lacks" << missing.str();
}

// ---- the report of the fixtures' record -------------------------------------

// A record as a camera writes it: identity matrix, unit gains, metadata on.
inline void CameraRecord(CodecExtHeader& r) {
    for (std::size_t i = 0; i < 3; ++i) r.set_color_matrix(i * 4 + i, 1.0f);
    for (std::size_t i = 0; i < 4; ++i) r.set_white_balance(i, 1.0f);
    r.set_process_flags(1);
}

// A clip whose frames carry 960 x 540 (written 544) behind a camera record;
// announced at twice that unless told otherwise.
inline avi::ClipLayout CameraClip(std::uint32_t version, std::uint32_t size, std::uint32_t width = 1920,
                                  std::uint32_t height = 1080) {
    avi::ClipLayout l;
    l.width = width;
    l.height = height;
    l.recordVersion = version;
    l.recordSize = size;
    l.fillRecord = CameraRecord;
    l.frames.assign(4, avi::DefaultFrame(960, 544));
    return l;
}

struct Shown {
    std::string reel{};
    int take = 0, shot = 0, scene = 0;
    std::string gains = "1.000,1.000,1.000";
    std::string flags = "1 ( Active )";  // the number and the names
};
// The metadata report of a camera record with the fields that tests vary.
inline std::string Report(const Shown& s = {}) {
    return "Current Metadata : \n\n"
           " (TIMC) Timecode string : \n"
           " (REEL) Reel name : " + s.reel + "\n"
           " (LOGC) Log comment : \n"
           "\n"
           " (TAKE) Take number : " + std::to_string(s.take) + "\n"
           " (SHOT) Shot number : " + std::to_string(s.shot) + "\n"
           " (SCEN) Scene number : " + std::to_string(s.scene) + "\n"
           " (CAMR) Camera number : 0\n"
           " (PROJ) Project number : 0\n"
           " (DATE) Shot date (yyyy-mm-dd) : 0000-00-00\n"
           " (TIME) Shot time (hh:mm:ss) : 00:00:00\n"
           "\n"
           " (COLM) Color Matrix (12 floats) : 1,0,0,0,0,1,0,0,0,0,1,0\n"
           " (WBAL) White balance (r,g,b) : " + s.gains + "\n"
           " (LCRC) Lock file code : 0x00000000\n"
           " (PRCS) process flags : " + s.flags + "\n";
}

// ---- the structure check -----------------------------------------------------

// What the structure check says of the edit the tool's pass makes to `file`
// when run with `options` (the arguments after the file name): "sound", or
// the verdict with its reason; empty when the pass changes nothing. The
// pass runs in memory, as the tool runs it before its write.
inline std::string StructureVerdict(const Bytes& file, const std::vector<std::string>& options) {
    std::vector<std::string> tags;
    ScanRequest run;
    for (const std::string& o : options) {
        if (o == "-o") {
            run.sizeMode = SizeMode::Restore;
        } else if (o == "-l") {
            run.listMetadata = true;
        } else if (o != "-n") {
            tags.push_back(o);
        }
    }
    run.header = {tags, nullptr, "clip.avi"};
    const auto buffer = FileBuffer::Allocate();
    if (!buffer) return "no buffer";
    buffer->Load(file);
    events::Quiet quiet;
    const ScanResult result = ScanContainer(*buffer, run, quiet);
    const std::vector<ChangedRange> changed = buffer->ChangedRanges();
    if (changed.empty()) return "";
    const structure::EditCheck check =
        structure::CheckEdit(buffer->bytes(), changed, file.size(), EditTargetsOf(result.landmarks));
    std::string verdict(structure::VerdictName(check.verdict));
    if (check.verdict != structure::EditVerdict::Sound) verdict.append(": ").append(check.reason);
    return verdict;
}

}  // namespace sw::peer

#endif

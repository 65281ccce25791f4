// Writes a small clip of this codec for trying the tool by hand: by default a
// version-5 record of 800 bytes with a 4096-byte JUNK chunk behind it, which
// the tool upgrades, in a 1920 x 1080 clip whose frames carry 960 x 540. A
// record of version 6 or above is 896 bytes unless --record-size says
// otherwise: the tool expects the current layout whole from version 6 on.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/avi_builder.h"

namespace {

using namespace sw::avi;

constexpr const char* USAGE =
    "usage: make_sample_clip OUT.avi [--version N] [--record-size S] [--width W --height H] "
    "[--encoded W H] [--half] [--junk N | --indx N [--entries N]] [--gap N] [--frames N] [--metadata] "
    "[--length BYTES]\n"
    "       make_sample_clip --help\n";

// Large enough for any test, small enough not to exhaust memory by a typo.
constexpr std::uint32_t MAX_NUMBER = 1u << 28;

// The whole text must be a decimal number: a sign, a space, a trailing letter or an overflow is
// refused. When the number is above MAX_NUMBER, out has already been changed, so callers must not
// use it after false.
bool Number(const char* text, std::uint32_t& out) {
    std::string_view s{text};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && end == s.data() + s.size() && !s.empty() && out <= MAX_NUMBER;
}

int Usage(int exitValue = 2) {
    std::printf("%s", USAGE);
    return exitValue;
}

Bytes Frame(std::uint16_t width, std::uint16_t height, bool metadata) {
    Bytes chunk;
    if (metadata) {
        // The length is given for TAKE because its payload contains zero bytes, at which a plain
        // string would stop. The items take 12 + 20 + 12 = 44 bytes, so the chunk announces 11
        // words.
        chunk = MetadataChunk(0x6000, {Item("REEL", 'c', "A001"), Item("TIMC", 'c', "01:00:00:00"),
                                       Item("TAKE", 'L', std::string_view("\x03\0\0\0", 4))});
    }
    // The metadata has to come before FrameEnd(), whose first word ends the walk. Without metadata
    // the chunk is empty and adds nothing.
    return Join({SampleHeader(), Words({Word(20, width), Word(21, height)}), chunk, FrameEnd()});
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view{argv[i]} == "--help") return Usage(0);
    }
    if (argc < 2 || argv[1][0] == '-') return Usage();
    const char* out = argv[1];
    ClipLayout layout;
    layout.recordVersion = 5;
    layout.recordSize = 800;
    layout.following = Following::Junk;
    layout.followingSize = 4096;
    std::uint32_t width = 1920, height = 1080, frames = 3, length = 0;
    std::uint32_t encodedWidth = 0, encodedHeight = 0;
    bool encodedGiven = false, half = false, metadata = false, followingGiven = false, sizeGiven = false;

    for (int i = 2; i < argc; ++i) {
        std::string_view a{argv[i]};
        auto value = [&](std::uint32_t& v) { return i + 1 < argc && Number(argv[++i], v); };
        if (a == "--version") {
            if (!value(layout.recordVersion)) return Usage();
        } else if (a == "--record-size") {
            if (!value(layout.recordSize)) return Usage();
            sizeGiven = true;
        } else if (a == "--width") {
            if (!value(width)) return Usage();
        } else if (a == "--height") {
            if (!value(height)) return Usage();
        } else if (a == "--encoded") {
            if (!value(encodedWidth) || !value(encodedHeight)) return Usage();
            encodedGiven = true;
        } else if (a == "--half") {
            half = true;
        } else if (a == "--junk" || a == "--indx") {
            if (followingGiven || !value(layout.followingSize)) return Usage();
            layout.following = a == "--junk" ? Following::Junk : Following::Indx;
            followingGiven = true;
        } else if (a == "--entries") {
            // Super index entries in use, each with a standard index of its own.
            if (!value(layout.superIndexEntries)) return Usage();
        } else if (a == "--gap") {
            // JUNK between the main header and the stream list: edits far apart.
            if (!value(layout.junkAfterMainHeader)) return Usage();
        } else if (a == "--frames") {
            if (!value(frames) || frames == 0) return Usage();
        } else if (a == "--metadata") {
            metadata = true;
        } else if (a == "--length") {
            if (!value(length)) return Usage();
        } else {
            return Usage();
        }
    }
    if (layout.recordVersion >= 6 && !sizeGiven) layout.recordSize = sw::CURRENT_EXT_HEADER_SIZE;
    if (width > 0xFFFF || height > 0xFFFF || encodedWidth > 0xFFFF || encodedHeight > 0xFFFF) return Usage();
    // Every standard index lists at least one frame.
    if (layout.superIndexEntries > 0 && (layout.following != Following::Indx || frames < layout.superIndexEntries)) {
        return Usage();
    }

    // The codec writes a 540-line picture as 544 lines.
    if (!encodedGiven) {
        encodedWidth = width / 2;
        encodedHeight = height / 2 == 540 ? 544 : height / 2;
    }
    layout.width = half ? width / 2 : width;
    layout.height = half ? height / 2 : height;
    layout.fillRecord = [](sw::CodecExtHeader& r) {
        for (std::size_t i = 0; i < 3; ++i) r.set_color_matrix(i * 4 + i, 1.0f);
        for (std::size_t i = 0; i < 4; ++i) r.set_white_balance(i, 1.0f);
    };
    layout.frames.clear();
    for (std::uint32_t f = 0; f < frames; ++f) {
        layout.frames.push_back(Frame(static_cast<std::uint16_t>(encodedWidth),
                                      static_cast<std::uint16_t>(encodedHeight), metadata && f == 0));
    }
    if (length != 0) layout.totalLength = length;

    Clip clip = BuildClip(layout);
    if (length != 0 && clip.bytes.size() != length) {
        std::printf("make_sample_clip: cannot make a clip of exactly %u bytes (at least %zu, even)\n", length,
                    BuildClip([&] { ClipLayout l = layout; l.totalLength.reset(); return l; }()).bytes.size());
        return 2;
    }
    std::FILE* f = std::fopen(out, "wb");
    if (f == nullptr) {
        std::printf("make_sample_clip: cannot write %s\n", out);
        return 1;
    }
    bool ok = std::fwrite(clip.bytes.data(), 1, clip.bytes.size(), f) == clip.bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::printf("make_sample_clip: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

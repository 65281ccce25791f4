// Prints, for each clip named, the fields the write-safety scripts count
// by: the main header's frame size, the record's version and the four tags
// the two stress runs set. One line per clip:
//   NAME WIDTH HEIGHT VERSION TAKE SCENE REEL|LOGC
// A clip without a main header or a record prints "-" in their place.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "exthdr/codec_ext_header.h"

namespace {

std::ptrdiff_t Find(const std::vector<std::uint8_t>& bytes, const void* pattern, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(pattern);
    const auto at = std::search(bytes.begin(), bytes.end(), p, p + n);
    return at == bytes.end() ? -1 : at - bytes.begin();
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        bytes.resize(std::min<std::size_t>(bytes.size(), sw::FILE_BUFFER_SIZE));
        std::string line = argv[i];
        // Appended piece by piece: GCC 12 warns (-Wrestrict) of " " + a string.
        auto add = [&line](const std::string& field) {
            line += ' ';
            line += field;
        };
        // "hdrl", then avih's id and size, then eight words before the frame size.
        const std::ptrdiff_t avih = Find(bytes, "hdrlavih", 8);
        if (avih >= 0 && static_cast<std::size_t>(avih) + 52 <= bytes.size()) {
            add(std::to_string(sw::LoadLe32(bytes.data() + avih + 44)));
            add(std::to_string(sw::LoadLe32(bytes.data() + avih + 48)));
        } else {
            line += " - -";
        }
        const std::uint8_t magic[] = {0x78, 0x56, 0x34, 0x12};
        const std::ptrdiff_t record = Find(bytes, magic, sizeof magic);
        if (record >= 0) {
            sw::CodecExtHeader view(std::span<std::uint8_t>(bytes).subspan(static_cast<std::size_t>(record)));
            add(std::to_string(view.version()));
            add(std::to_string(view.take_number()));
            add(std::to_string(view.scene_number()));
            add(std::string(view.reel_name()));
            line += '|';
            line += view.log_comment();
        } else {
            line += " - - - -";
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

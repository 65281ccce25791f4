// The exact floor of a batch edit (bench/edit_bench.sh): what editing each
// clip costs at the least, when the bytes to read and to write are known in
// advance. Run in the tree's directory; the manifest is make_bench_tree's.
//
//   edit_floor snapshot MANIFEST SNAPSHOT
//       keeps the bytes a pass needs of every clip the manifest lists (of
//       every 50th its whole first MiB, to catch an edit past them)
//   edit_floor plan MANIFEST SNAPSHOT PLAN
//       after one run of the tool: the bytes it changed in each clip, as
//       the writes the tool's own rule joins them into (write/), with the
//       bytes they held before; fails if it changed any past those a pass
//       needs
//   edit_floor apply PLAN
//       the floor: each clip in turn opened by its name in its directory
//       (each directory opened once), the system told not to read ahead,
//       the needed bytes read in one read, each write made, the data
//       flushed to the disk, the clip closed: six calls a clip
//   edit_floor restore PLAN
//       the bytes from before written back, and the file system synced once
//   edit_floor check PLAN new|old
//       whether every clip holds the bytes after (new) or before (old) the
//       edit; names the first that does not
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_order.h"
#include "core/file_buffer.h"
#include "write/verified_write.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t MIB = 1 << 20;
constexpr std::size_t SAMPLE_EVERY = 50;
constexpr char MAGIC[8] = {'S', 'W', 'F', 'L', 'O', 'O', 'R', '1'};

struct Entry {
    std::size_t needed = 0;
    std::size_t size = 0;
    std::string path;
};

bool ReadManifest(const char* name, std::vector<Entry>& entries) {
    std::ifstream in(name);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Entry e;
        std::string kind;
        if (!(fields >> e.needed >> e.size >> kind) || !std::getline(fields >> std::ws, e.path)) continue;
        e.needed = std::min<std::size_t>({e.needed, e.size, sw::FILE_BUFFER_SIZE});
        entries.push_back(std::move(e));
    }
    return true;
}

bool ReadAll(const char* name, Bytes& out) {
    std::ifstream in(name, std::ios::binary | std::ios::ate);
    if (!in) return false;
    out.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size())));
}

bool WriteAll(const char* name, const Bytes& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

void Put32(Bytes& out, std::size_t v) {
    std::uint8_t b[4];
    sw::StoreLe32(b, static_cast<std::uint32_t>(v));
    out.insert(out.end(), b, b + 4);
}

// Reads `length` bytes from `offset`; false when fewer come.
bool ReadAt(int fd, std::uint8_t* into, std::size_t length, std::size_t offset) {
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = pread(fd, into + got, length - got, static_cast<off_t>(offset + got));
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAt(int fd, const std::uint8_t* from, std::size_t length, std::size_t offset) {
    std::size_t put = 0;
    while (put < length) {
        const ssize_t n = pwrite(fd, from + put, length - put, static_cast<off_t>(offset + put));
        if (n <= 0) return false;
        put += static_cast<std::size_t>(n);
    }
    return true;
}

std::size_t Kept(const Entry& e, std::size_t index) {
    return index % SAMPLE_EVERY == 0 ? std::min(e.size, MIB) : e.needed;
}

int Snapshot(const char* manifest, const char* snapshot) {
    std::vector<Entry> entries;
    if (!ReadManifest(manifest, entries)) {
        std::printf("edit_floor: cannot read %s\n", manifest);
        return 1;
    }
    Bytes out;
    Bytes head(MIB);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t n = Kept(entries[i], i);
        const int fd = open(entries[i].path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ReadAt(fd, head.data(), n, 0);
        if (fd >= 0) close(fd);
        if (!ok) {
            std::printf("edit_floor: cannot read %s\n", entries[i].path.c_str());
            return 1;
        }
        Put32(out, n);
        out.insert(out.end(), head.begin(), head.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return WriteAll(snapshot, out) ? 0 : 1;
}

int Plan(const char* manifest, const char* snapshot, const char* planName) {
    std::vector<Entry> entries;
    Bytes before;
    if (!ReadManifest(manifest, entries) || !ReadAll(snapshot, before)) {
        std::printf("edit_floor: cannot read %s or %s\n", manifest, snapshot);
        return 1;
    }
    Bytes plan(MAGIC, MAGIC + sizeof MAGIC);
    Bytes now(MIB);
    std::size_t at = 0, changed = 0, written = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const std::size_t n = at + 4 <= before.size() ? sw::LoadLe32(before.data() + at) : 0;
        at += 4;
        if (n != Kept(e, i) || at + n > before.size()) {
            std::printf("edit_floor: %s does not belong to %s\n", snapshot, manifest);
            return 1;
        }
        const std::uint8_t* old = before.data() + at;
        at += n;
        const int fd = open(e.path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ReadAt(fd, now.data(), n, 0);
        if (fd >= 0) close(fd);
        if (!ok) {
            std::printf("edit_floor: cannot read %s\n", e.path.c_str());
            return 1;
        }
        std::vector<sw::write::WriteSpan> spans;
        for (std::size_t p = 0; p < n;) {
            if (old[p] == now[p]) {
                ++p;
                continue;
            }
            if (p >= e.needed) {
                std::printf("edit_floor: the tool changed %s at %zu, past the %zu bytes a pass needs\n",
                            e.path.c_str(), p, e.needed);
                return 1;
            }
            std::size_t end = p;
            while (end < n && old[end] != now[end]) ++end;
            sw::write::AddSpan(spans, {p, end - p});
            p = end;
        }
        Put32(plan, e.path.size());
        plan.insert(plan.end(), e.path.begin(), e.path.end());
        Put32(plan, e.needed);
        Put32(plan, spans.size());
        for (const auto& s : spans) {
            Put32(plan, s.offset);
            Put32(plan, s.length);
            plan.insert(plan.end(), now.begin() + static_cast<std::ptrdiff_t>(s.offset),
                        now.begin() + static_cast<std::ptrdiff_t>(s.offset + s.length));
            plan.insert(plan.end(), old + s.offset, old + s.offset + s.length);
            written += s.length;
        }
        if (!spans.empty()) ++changed;
    }
    if (!WriteAll(planName, plan)) {
        std::printf("edit_floor: cannot write %s\n", planName);
        return 1;
    }
    std::printf("%zu clips, %zu changed, %zu bytes to write\n", entries.size(), changed, written);
    return 0;
}

// One clip of a plan, pointing into the plan's bytes.
struct Span {
    std::size_t offset, length;
    const std::uint8_t* after;
    const std::uint8_t* before;
};
struct Clip {
    std::string_view dir, name;
    std::size_t needed = 0;
    std::vector<Span> spans;
};

bool ReadPlan(const Bytes& plan, std::vector<Clip>& clips) {
    if (plan.size() < sizeof MAGIC || std::memcmp(plan.data(), MAGIC, sizeof MAGIC) != 0) return false;
    std::size_t at = sizeof MAGIC;
    auto take = [&](std::size_t& v) {
        if (at + 4 > plan.size()) return false;
        v = sw::LoadLe32(plan.data() + at);
        at += 4;
        return true;
    };
    while (at < plan.size()) {
        Clip c;
        std::size_t length = 0, count = 0;
        if (!take(length) || at + length > plan.size()) return false;
        const std::string_view path(reinterpret_cast<const char*>(plan.data() + at), length);
        at += length;
        const std::size_t slash = path.rfind('/');
        c.dir = slash == std::string_view::npos ? std::string_view(".") : path.substr(0, slash);
        c.name = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (!take(c.needed) || !take(count)) return false;
        for (std::size_t i = 0; i < count; ++i) {
            Span s{};
            if (!take(s.offset) || !take(s.length) || at + 2 * s.length > plan.size()) return false;
            s.after = plan.data() + at;
            s.before = s.after + s.length;
            at += 2 * s.length;
            c.spans.push_back(s);
        }
        clips.push_back(c);
    }
    return true;
}

// Opens each clip in its directory, which stays open while the clips that
// follow lie in it.
class Opener {
public:
    ~Opener() {
        if (dirFd_ >= 0) close(dirFd_);
    }
    int Open(const Clip& c, int flags) {
        if (dirFd_ < 0 || c.dir != dir_) {
            if (dirFd_ >= 0) close(dirFd_);
            dir_ = std::string(c.dir);
            dirFd_ = open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (dirFd_ < 0) return -1;
        }
        return openat(dirFd_, std::string(c.name).c_str(), flags | O_CLOEXEC);
    }

private:
    std::string dir_;
    int dirFd_ = -1;
};

int Fail(const Clip& c, const char* what) {
    std::printf("edit_floor: cannot %s %.*s/%.*s\n", what, static_cast<int>(c.dir.size()), c.dir.data(),
                static_cast<int>(c.name.size()), c.name.data());
    return 1;
}

int Apply(const std::vector<Clip>& clips) {
    constexpr std::size_t PAGE = 4096;
    auto* head = static_cast<std::uint8_t*>(::operator new(MIB, std::align_val_t{PAGE}));
    Opener opener;
    int status = 0;
    for (const Clip& c : clips) {
        const int fd = opener.Open(c, O_RDWR);
        if (fd < 0) {
            status = Fail(c, "open");
            break;
        }
        posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
        bool ok = ReadAt(fd, head, c.needed, 0);
        for (const Span& s : c.spans) ok = ok && WriteAt(fd, s.after, s.length, s.offset);
        if (ok && !c.spans.empty()) ok = fdatasync(fd) == 0;
        close(fd);
        if (!ok) {
            status = Fail(c, "edit");
            break;
        }
    }
    ::operator delete(head, std::align_val_t{PAGE});
    return status;
}

int Restore(const std::vector<Clip>& clips) {
    Opener opener;
    for (const Clip& c : clips) {
        if (c.spans.empty()) continue;
        const int fd = opener.Open(c, O_WRONLY);
        bool ok = fd >= 0;
        for (const Span& s : c.spans) ok = ok && WriteAt(fd, s.before, s.length, s.offset);
        if (fd >= 0) close(fd);
        if (!ok) return Fail(c, "restore");
    }
    const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = here >= 0 && syncfs(here) == 0;
    if (here >= 0) close(here);
    return synced ? 0 : 1;
}

int Check(const std::vector<Clip>& clips, bool after) {
    Opener opener;
    Bytes found;
    for (const Clip& c : clips) {
        const int fd = opener.Open(c, O_RDONLY);
        if (fd < 0) return Fail(c, "open");
        bool same = true;
        for (const Span& s : c.spans) {
            found.resize(s.length);
            same = same && ReadAt(fd, found.data(), s.length, s.offset) &&
                   std::memcmp(found.data(), after ? s.after : s.before, s.length) == 0;
        }
        close(fd);
        if (!same) {
            std::printf("%.*s/%.*s does not hold the bytes %s the edit\n", static_cast<int>(c.dir.size()),
                        c.dir.data(), static_cast<int>(c.name.size()), c.name.data(), after ? "after" : "before");
            return 1;
        }
    }
    return 0;
}

int Usage() {
    std::printf(
        "usage: edit_floor snapshot MANIFEST SNAPSHOT\n"
        "       edit_floor plan MANIFEST SNAPSHOT PLAN\n"
        "       edit_floor apply|restore PLAN\n"
        "       edit_floor check PLAN new|old\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc >= 2 ? argv[1] : "";
    if (mode == "snapshot" && argc == 4) return Snapshot(argv[2], argv[3]);
    if (mode == "plan" && argc == 5) return Plan(argv[2], argv[3], argv[4]);
    const bool check = mode == "check" && argc == 4 && (std::string_view(argv[3]) == "new" || std::string_view(argv[3]) == "old");
    if (!check && !((mode == "apply" || mode == "restore") && argc == 3)) return Usage();
    Bytes plan;
    std::vector<Clip> clips;
    if (!ReadAll(argv[2], plan) || !ReadPlan(plan, clips)) {
        std::printf("edit_floor: %s is not a plan\n", argv[2]);
        return 1;
    }
    if (check) return Check(clips, std::string_view(argv[3]) == "new");
    return mode == "apply" ? Apply(clips) : Restore(clips);
}

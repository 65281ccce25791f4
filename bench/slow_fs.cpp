// A pass-through file system that answers like slow storage, for the
// benchmarks (bench/slow_storage.sh mounts it): every request the kernel
// waits for is held for a set time before it is served, a flush to the
// disk (fsync) for a further set time, and requests are served side by side
// by a pool of threads, as a share or a drive serves several programs.
// Nothing is cached by the kernel (direct I/O, attribute and entry timeouts
// of 0), so every open, stat, lock, read and write of a program over it
// pays its round trip. Locks are those of the backing files: a byte-range
// lock (POSIX or open-file) or a flock() lock taken through the mount meets
// those that other programs hold, through it or on the backing disk.
//
//   slow_fs [--latency=MS] [--flush-latency=MS] [--threads=N] [--counts=FILE]
//           BACKING MOUNTPOINT
//
// --latency       held before every request is served (default 0)
// --flush-latency held, beside it, before each fsync (default 0)
// --threads       requests served at once (default 64)
// --counts        on SIGUSR2 and at the end, FILE gets the requests served
//                 since the last time, one "NAME COUNT" a line
// The mount point must be an empty directory in the temporary directory
// ($TMPDIR, else /tmp). Runs in the foreground; SIGTERM, SIGINT or an
// unmount ends it (and unmounts).
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <linux/fuse.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

// ---- the round trips -----------------------------------------------------------

struct Settings {
    long long latencyNs = 0;
    long long flushNs = 0;
    unsigned threads = 64;
    std::string counts;
};
Settings settings;
int root = -1;

constexpr std::uint32_t kOpcodes = 64;
std::array<std::atomic<std::uint64_t>, kOpcodes> served{};

// Requests the kernel does not wait for (or that belong to the mount
// itself) come at once; the rest wait the set time, an fsync its flush too.
void HoldFor(std::uint32_t opcode) {
    long long ns = settings.latencyNs;
    switch (opcode) {
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:
    case FUSE_INIT:
    case FUSE_DESTROY:
        return;
    case FUSE_FSYNC:
    case FUSE_FSYNCDIR:
    case FUSE_SYNCFS:
        ns += settings.flushNs;
        break;
    default:
        break;
    }
    if (ns <= 0) return;
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(ns / 1000000000);
    until.tv_nsec += static_cast<long>(ns % 1000000000);
    if (until.tv_nsec >= 1000000000) {
        ++until.tv_sec;
        until.tv_nsec -= 1000000000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// ---- the backing files -----------------------------------------------------------

// A path of the mount ("/a/b") as one relative to the backing directory.
const char* Rel(const char* path) {
    if (path == nullptr || path[0] == '\0' || (path[0] == '/' && path[1] == '\0')) return ".";
    return path[0] == '/' ? path + 1 : path;
}

int Fail() { return -errno; }

// One open file. Byte-range locks are kept on descriptors of their own, one
// per file and lock owner (see LockFor): the kernel names the owner of each
// lock (a process for a record lock, an open file for an open-file lock),
// and the backing system must see the same owners meet.
struct Handle {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    int access = O_RDONLY;
    std::vector<std::uint64_t> owners;  // under lockMutex
};

Handle* Of(fuse_file_info* fi) { return reinterpret_cast<Handle*>(static_cast<std::uintptr_t>(fi->fh)); }

int Adopt(int fd, int flags, fuse_file_info* fi) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        return -error;
    }
    auto* h = new Handle;
    h->fd = fd;
    h->dev = st.st_dev;
    h->ino = st.st_ino;
    h->access = flags & O_ACCMODE;
    fi->fh = reinterpret_cast<std::uintptr_t>(h);
    fi->direct_io = 1;
    fi->keep_cache = 0;
    return 0;
}

using OwnerKey = std::tuple<dev_t, ino_t, std::uint64_t>;
struct OwnerLocks {
    int fd;
    int handles;  // opens that took a lock as this owner
};
std::mutex lockMutex;
std::map<OwnerKey, OwnerLocks> ownerLocks;

// The descriptor that holds `fi`'s lock owner's byte-range locks of the
// file, as open-file locks: a second open of the file by the same owner
// shares them, and closing any of its opens drops them (the kernel sends
// the unlock). -1 when the owner holds none and `create` is false.
int LockFor(fuse_file_info* fi, bool create) {
    Handle* h = Of(fi);
    std::lock_guard<std::mutex> guard(lockMutex);
    const OwnerKey key{h->dev, h->ino, fi->lock_owner};
    auto found = ownerLocks.find(key);
    if (found == ownerLocks.end()) {
        if (!create) return -1;
        const std::string self = "/proc/self/fd/" + std::to_string(h->fd);
        const int fd = open(self.c_str(), h->access | O_CLOEXEC);
        if (fd < 0) return -2;
        found = ownerLocks.emplace(key, OwnerLocks{fd, 0}).first;
    }
    bool known = false;
    for (std::uint64_t owner : h->owners) known = known || owner == fi->lock_owner;
    if (!known && create) {
        h->owners.push_back(fi->lock_owner);
        ++found->second.handles;
    }
    return found->second.fd;
}

void Forget(Handle* h) {
    std::lock_guard<std::mutex> guard(lockMutex);
    for (std::uint64_t owner : h->owners) {
        const auto found = ownerLocks.find(OwnerKey{h->dev, h->ino, owner});
        if (found == ownerLocks.end() || --found->second.handles > 0) continue;
        close(found->second.fd);
        ownerLocks.erase(found);
    }
}

// ---- the operations ------------------------------------------------------------

void* Init(fuse_conn_info*, fuse_config* cfg) {
    cfg->direct_io = 1;
    cfg->kernel_cache = 0;
    cfg->auto_cache = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->use_ino = 1;
    cfg->readdir_ino = 1;
    // Served by descriptor, so an open file needs no name (nor a hidden
    // one once it is removed).
    cfg->hard_remove = 1;
    cfg->nullpath_ok = 1;
    // A request that waits (a lock) ends when its caller is interrupted:
    // the thread serving it gets SIGUSR1 (see main).
    cfg->intr = 1;
    return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
    const int done = fi != nullptr ? fstat(Of(fi)->fd, st) : fstatat(root, Rel(path), st, AT_SYMLINK_NOFOLLOW);
    return done == 0 ? 0 : Fail();
}

int ReadLink(const char* path, char* out, size_t size) {
    if (size == 0) return -EINVAL;
    const ssize_t n = readlinkat(root, Rel(path), out, size - 1);
    if (n < 0) return Fail();
    out[n] = '\0';
    return 0;
}

int MkNod(const char* path, mode_t mode, dev_t rdev) {
    return mknodat(root, Rel(path), mode, rdev) == 0 ? 0 : Fail();
}
int MkDir(const char* path, mode_t mode) { return mkdirat(root, Rel(path), mode) == 0 ? 0 : Fail(); }
int Unlink(const char* path) { return unlinkat(root, Rel(path), 0) == 0 ? 0 : Fail(); }
int RmDir(const char* path) { return unlinkat(root, Rel(path), AT_REMOVEDIR) == 0 ? 0 : Fail(); }
int SymLink(const char* target, const char* path) { return symlinkat(target, root, Rel(path)) == 0 ? 0 : Fail(); }
int Rename(const char* from, const char* to, unsigned int flags) {
    return renameat2(root, Rel(from), root, Rel(to), flags) == 0 ? 0 : Fail();
}
int Link(const char* from, const char* to) { return linkat(root, Rel(from), root, Rel(to), 0) == 0 ? 0 : Fail(); }

int ChMod(const char* path, mode_t mode, fuse_file_info* fi) {
    const int done = fi != nullptr ? fchmod(Of(fi)->fd, mode) : fchmodat(root, Rel(path), mode, 0);
    return done == 0 ? 0 : Fail();
}

int ChOwn(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    const int done =
        fi != nullptr ? fchown(Of(fi)->fd, uid, gid) : fchownat(root, Rel(path), uid, gid, AT_SYMLINK_NOFOLLOW);
    return done == 0 ? 0 : Fail();
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
    if (fi != nullptr) return ftruncate(Of(fi)->fd, size) == 0 ? 0 : Fail();
    const int fd = openat(root, Rel(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return Fail();
    const int done = ftruncate(fd, size) == 0 ? 0 : Fail();
    close(fd);
    return done;
}

int UTimeNs(const char* path, const timespec tv[2], fuse_file_info* fi) {
    const int done = fi != nullptr ? futimens(Of(fi)->fd, tv) : utimensat(root, Rel(path), tv, AT_SYMLINK_NOFOLLOW);
    return done == 0 ? 0 : Fail();
}

int Open(const char* path, fuse_file_info* fi) {
    const int fd = openat(root, Rel(path), fi->flags | O_CLOEXEC);
    return fd < 0 ? Fail() : Adopt(fd, fi->flags, fi);
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
    const int fd = openat(root, Rel(path), fi->flags | O_CREAT | O_CLOEXEC, mode);
    return fd < 0 ? Fail() : Adopt(fd, fi->flags, fi);
}

int Read(const char*, char* out, size_t size, off_t offset, fuse_file_info* fi) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(Of(fi)->fd, out + got, size - got, offset + static_cast<off_t>(got));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return got > 0 ? static_cast<int>(got) : Fail();
        }
        got += static_cast<size_t>(n);
    }
    return static_cast<int>(got);
}

int Write(const char*, const char* in, size_t size, off_t offset, fuse_file_info* fi) {
    size_t put = 0;
    while (put < size) {
        const ssize_t n = pwrite(Of(fi)->fd, in + put, size - put, offset + static_cast<off_t>(put));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            if (put > 0) break;
            return n < 0 ? Fail() : -EIO;
        }
        put += static_cast<size_t>(n);
    }
    return static_cast<int>(put);
}

int StatFs(const char*, struct statvfs* st) { return fstatvfs(root, st) == 0 ? 0 : Fail(); }

// A close: its round trip is the request's; the record locks it drops come
// through Lock.
int Flush(const char*, fuse_file_info*) { return 0; }

int Release(const char*, fuse_file_info* fi) {
    Handle* h = Of(fi);
    Forget(h);
    close(h->fd);
    delete h;
    return 0;
}

int FSync(const char*, int datasync, fuse_file_info* fi) {
    const int fd = Of(fi)->fd;
    return (datasync != 0 ? fdatasync(fd) : fsync(fd)) == 0 ? 0 : Fail();
}

struct Directory {
    DIR* dir = nullptr;
    off_t next = 0;  // where the listing stands
};

Directory* DirOf(fuse_file_info* fi) { return reinterpret_cast<Directory*>(static_cast<std::uintptr_t>(fi->fh)); }

int OpenDir(const char* path, fuse_file_info* fi) {
    const int fd = openat(root, Rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail();
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        close(fd);
        return -error;
    }
    auto* d = new Directory;
    d->dir = dir;
    fi->fh = reinterpret_cast<std::uintptr_t>(d);
    return 0;
}

// Entries with their offsets, so that a long listing comes in as many
// requests as the kernel's buffer needs, each a round trip.
int ReadDir(const char*, void* buf, fuse_fill_dir_t fill, off_t offset, fuse_file_info* fi, fuse_readdir_flags) {
    Directory* d = DirOf(fi);
    if (offset != d->next) {
        if (offset == 0) {
            rewinddir(d->dir);
        } else {
            seekdir(d->dir, offset);
        }
        d->next = offset;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(d->dir);
        if (entry == nullptr) return errno != 0 ? Fail() : 0;
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        const off_t after = telldir(d->dir);
        if (fill(buf, entry->d_name, &st, after, static_cast<fuse_fill_dir_flags>(0)) != 0) {
            seekdir(d->dir, d->next);
            return 0;
        }
        d->next = after;
    }
}

int ReleaseDir(const char*, fuse_file_info* fi) {
    Directory* d = DirOf(fi);
    closedir(d->dir);
    delete d;
    return 0;
}

int FSyncDir(const char*, int datasync, fuse_file_info* fi) {
    const int fd = dirfd(DirOf(fi)->dir);
    return (datasync != 0 ? fdatasync(fd) : fsync(fd)) == 0 ? 0 : Fail();
}

int Access(const char* path, int mask) { return faccessat(root, Rel(path), mask, 0) == 0 ? 0 : Fail(); }

// Record and open-file locks alike land as open-file locks on the owner's
// own descriptor (LockFor), so they meet every kind the backing system
// knows, and each owner's own locks never stand in its way.
int Lock(const char*, fuse_file_info* fi, int cmd, struct flock* lock) {
    const bool unlock = lock->l_type == F_UNLCK;
    int fd = LockFor(fi, !unlock && cmd != F_GETLK);
    if (fd == -2) return -ENOLCK;
    if (fd < 0) {
        // The owner holds nothing here: nothing to drop, and any lock a
        // test meets is another owner's.
        if (cmd != F_GETLK) return 0;
        fd = Of(fi)->fd;
    }
    struct flock range = *lock;
    range.l_pid = 0;
    const int ofd = cmd == F_GETLK ? F_OFD_GETLK : cmd == F_SETLKW ? F_OFD_SETLKW : F_OFD_SETLK;
    if (fcntl(fd, ofd, &range) != 0) return Fail();
    if (cmd == F_GETLK) *lock = range;
    return 0;
}

// flock() locks belong to the open file, as its own descriptor's do.
int FLock(const char*, fuse_file_info* fi, int op) { return flock(Of(fi)->fd, op) == 0 ? 0 : Fail(); }

int FAllocate(const char*, int mode, off_t offset, off_t length, fuse_file_info* fi) {
    return fallocate(Of(fi)->fd, mode, offset, length) == 0 ? 0 : Fail();
}

off_t LSeek(const char*, off_t offset, int whence, fuse_file_info* fi) {
    const off_t at = lseek(Of(fi)->fd, offset, whence);
    return at < 0 ? -errno : at;
}

fuse_operations Operations() {
    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readlink = ReadLink;
    ops.mknod = MkNod;
    ops.mkdir = MkDir;
    ops.unlink = Unlink;
    ops.rmdir = RmDir;
    ops.symlink = SymLink;
    ops.rename = Rename;
    ops.link = Link;
    ops.chmod = ChMod;
    ops.chown = ChOwn;
    ops.truncate = Truncate;
    ops.utimens = UTimeNs;
    ops.open = Open;
    ops.create = Create;
    ops.read = Read;
    ops.write = Write;
    ops.statfs = StatFs;
    ops.flush = Flush;
    ops.release = Release;
    ops.fsync = FSync;
    ops.opendir = OpenDir;
    ops.readdir = ReadDir;
    ops.releasedir = ReleaseDir;
    ops.fsyncdir = FSyncDir;
    ops.access = Access;
    ops.lock = Lock;
    ops.flock = FLock;
    ops.fallocate = FAllocate;
    ops.lseek = LSeek;
    return ops;
}

// ---- the loop ----------------------------------------------------------------------

// Newer kernels than the header ask for statx first (and for getattr once
// they are told it is not served).
constexpr std::uint32_t kStatx = 52;

const char* OpcodeName(std::uint32_t opcode) {
    switch (opcode) {
    case FUSE_LOOKUP: return "lookup";
    case FUSE_FORGET: return "forget";
    case FUSE_GETATTR: return "getattr";
    case FUSE_SETATTR: return "setattr";
    case FUSE_READLINK: return "readlink";
    case FUSE_SYMLINK: return "symlink";
    case FUSE_MKNOD: return "mknod";
    case FUSE_MKDIR: return "mkdir";
    case FUSE_UNLINK: return "unlink";
    case FUSE_RMDIR: return "rmdir";
    case FUSE_RENAME: return "rename";
    case FUSE_LINK: return "link";
    case FUSE_OPEN: return "open";
    case FUSE_READ: return "read";
    case FUSE_WRITE: return "write";
    case FUSE_STATFS: return "statfs";
    case FUSE_RELEASE: return "release";
    case FUSE_FSYNC: return "fsync";
    case FUSE_GETXATTR: return "getxattr";
    case FUSE_FLUSH: return "flush";
    case FUSE_INIT: return "init";
    case FUSE_OPENDIR: return "opendir";
    case FUSE_READDIR: return "readdir";
    case FUSE_RELEASEDIR: return "releasedir";
    case FUSE_FSYNCDIR: return "fsyncdir";
    case FUSE_GETLK: return "getlk";
    case FUSE_SETLK: return "setlk";
    case FUSE_SETLKW: return "setlkw";
    case FUSE_ACCESS: return "access";
    case FUSE_CREATE: return "create";
    case FUSE_INTERRUPT: return "interrupt";
    case FUSE_BATCH_FORGET: return "batch_forget";
    case FUSE_FALLOCATE: return "fallocate";
    case FUSE_READDIRPLUS: return "readdirplus";
    case FUSE_RENAME2: return "rename2";
    case FUSE_LSEEK: return "lseek";
    case FUSE_SYNCFS: return "syncfs";
    case kStatx: return "statx";
    default: return nullptr;
    }
}

void WriteCounts() {
    if (settings.counts.empty()) return;
    const std::string part = settings.counts + ".part";
    std::FILE* out = std::fopen(part.c_str(), "w");
    if (out == nullptr) return;
    for (std::uint32_t op = 0; op < kOpcodes; ++op) {
        const std::uint64_t n = served[op].exchange(0);
        if (n == 0) continue;
        const char* name = OpcodeName(op);
        if (name != nullptr) {
            std::fprintf(out, "%s %llu\n", name, static_cast<unsigned long long>(n));
        } else {
            std::fprintf(out, "opcode_%u %llu\n", op, static_cast<unsigned long long>(n));
        }
    }
    if (std::fclose(out) == 0) std::rename(part.c_str(), settings.counts.c_str());
}

struct Loop {
    fuse_session* session;
    pthread_t main;
};

volatile sig_atomic_t countsAsked = 0;
void AskCounts(int) { countsAsked = 1; }
void Interrupted(int) {}

// Each thread takes the next request, holds it for its latency and serves
// it; the kernel hands each request to one reader. A thread is cancelled
// only while it waits for a request, never halfway through one.
void* Serve(void* arg) {
    auto* loop = static_cast<Loop*>(arg);
    fuse_buf buf{};
    for (;;) {
        pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
        const int got = fuse_session_receive_buf(loop->session, &buf);
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
        if (got == -EINTR) continue;
        if (got <= 0) break;
        std::uint32_t opcode = kOpcodes - 1;
        if ((buf.flags & FUSE_BUF_IS_FD) == 0 && buf.size >= sizeof(fuse_in_header)) {
            fuse_in_header header{};
            std::memcpy(&header, buf.mem, sizeof header);
            opcode = header.opcode < kOpcodes ? header.opcode : kOpcodes - 1;
        }
        HoldFor(opcode);
        fuse_session_process_buf(loop->session, &buf);
        served[opcode].fetch_add(1, std::memory_order_relaxed);
        if (fuse_session_exited(loop->session)) break;
    }
    // The mount has gone (or ends): the main thread stops the others.
    fuse_session_exit(loop->session);
    pthread_kill(loop->main, SIGTERM);
    std::free(buf.mem);
    return nullptr;
}

bool Milliseconds(std::string_view text, long long& ns) {
    double ms = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (ec != std::errc{} || end != text.data() + text.size() || ms < 0 || ms > 60000) return false;
    ns = static_cast<long long>(ms * 1e6);
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: slow_fs [--latency=MS] [--flush-latency=MS] [--threads=N] [--counts=FILE] BACKING "
                 "MOUNTPOINT\n");
    return 2;
}

// The mount point must lie in the temporary directory and be empty: a
// mount elsewhere could hide what a program or a user relies on.
bool InTemporaryDirectory(const char* mountpoint) {
    const char* tmp = std::getenv("TMPDIR");
    char* base = realpath(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp", nullptr);
    char* at = realpath(mountpoint, nullptr);
    bool inside = base != nullptr && at != nullptr && std::strncmp(at, base, std::strlen(base)) == 0 &&
                  at[std::strlen(base)] == '/';
    if (inside) {
        DIR* dir = opendir(at);
        inside = dir != nullptr;
        for (const dirent* entry; inside && (entry = readdir(dir)) != nullptr;) {
            inside = std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0;
        }
        if (dir != nullptr) closedir(dir);
    }
    std::free(base);
    std::free(at);
    return inside;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<const char*> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&](std::string_view name, std::string_view& out) {
            if (a.substr(0, name.size()) != name) return false;
            out = a.substr(name.size());
            return true;
        };
        std::string_view v;
        if (value("--latency=", v)) {
            if (!Milliseconds(v, settings.latencyNs)) return Usage();
        } else if (value("--flush-latency=", v)) {
            if (!Milliseconds(v, settings.flushNs)) return Usage();
        } else if (value("--threads=", v)) {
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), settings.threads);
            if (ec != std::errc{} || end != v.data() + v.size() || settings.threads < 1 || settings.threads > 1024) {
                return Usage();
            }
        } else if (value("--counts=", v)) {
            settings.counts = std::string(v);
        } else if (a.substr(0, 2) == "--") {
            return Usage();
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.size() != 2) return Usage();
    root = open(paths[0], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        std::fprintf(stderr, "slow_fs: cannot open %s: %s\n", paths[0], std::strerror(errno));
        return 1;
    }
    if (!InTemporaryDirectory(paths[1])) {
        std::fprintf(stderr, "slow_fs: %s is not an empty directory in the temporary directory\n", paths[1]);
        return 1;
    }

    char name[] = "slow_fs";
    char o[] = "-o";
    std::string options = "fsname=slow_fs,subtype=slow_fs";
    std::vector<char*> fuseArgv{name, o, options.data(), nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, fuseArgv.data());
    const fuse_operations ops = Operations();
    fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
    if (fs == nullptr) return 1;
    if (fuse_mount(fs, paths[1]) != 0) {
        fuse_destroy(fs);
        return 1;
    }
    fuse_session* session = fuse_get_session(fs);

    // Only this thread takes the signals that end the run or ask for the
    // counts; the serving threads take SIGUSR1 alone.
    sigset_t mine, before;
    sigemptyset(&mine);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR2}) sigaddset(&mine, s);
    pthread_sigmask(SIG_BLOCK, &mine, &before);
    struct sigaction counts {};
    counts.sa_handler = AskCounts;
    sigaction(SIGUSR2, &counts, nullptr);
    // The library sends SIGUSR1 to a thread whose request was interrupted
    // but, told so by Init rather than by an option, does not catch it:
    // caught here, it only breaks the thread's wait (no SA_RESTART).
    struct sigaction interrupted {};
    interrupted.sa_handler = Interrupted;
    sigaction(SIGUSR1, &interrupted, nullptr);
    int status = fuse_set_signal_handlers(session) == 0 ? 0 : 1;

    // Each wait ends when it is due, not up to the default 50 us later.
    prctl(PR_SET_TIMERSLACK, 1UL);
    Loop loop{session, pthread_self()};
    std::vector<pthread_t> threads;
    for (unsigned i = 0; status == 0 && i < settings.threads; ++i) {
        pthread_t t{};
        if (pthread_create(&t, nullptr, Serve, &loop) != 0) {
            status = 1;
            break;
        }
        threads.push_back(t);
    }
    while (status == 0 && !fuse_session_exited(session)) {
        sigsuspend(&before);
        if (countsAsked != 0) {
            countsAsked = 0;
            WriteCounts();
        }
    }
    for (pthread_t t : threads) pthread_cancel(t);
    for (pthread_t t : threads) pthread_join(t, nullptr);
    fuse_remove_signal_handlers(session);
    fuse_unmount(fs);
    fuse_destroy(fs);
    WriteCounts();
    return status;
}

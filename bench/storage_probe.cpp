// Probes a file system as the slow-storage checks need (bench/slow_storage_check.sh):
//
//   storage_probe hold KIND FILE     takes a lock of KIND on FILE without
//                                    waiting; prints "held" and keeps it
//                                    until killed, or prints "busy" (exit 1)
//   storage_probe try KIND FILE      the same, printing "free" or "busy",
//                                    and lets go at once
//   storage_probe owners FILE        how the locks of one process's two
//                                    opens of FILE meet, one word a line
//   storage_probe round-trips FILE [COUNT [CALL]]
//                                    the median time of each call a clip
//                                    costs (stat, open+close, fstat,
//                                    read-4KiB, write-512B, fdatasync,
//                                    lock+unlock, flock+unlock), COUNT
//                                    times each (default 200; a tenth of
//                                    it for the flush), "NAME MILLISECONDS"
//                                    a line; with CALL, that call alone,
//                                    COUNT times
//
// KIND: ofd-write, ofd-read (open-file locks), posix-write, posix-read
// (record locks, fcntl), flock-ex, flock-sh; each of the whole file.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum class Outcome { Got, Busy, Error };

Outcome Take(std::string_view kind, int fd) {
    const bool flockKind = kind == "flock-ex" || kind == "flock-sh";
    if (flockKind) {
        if (flock(fd, (kind == "flock-ex" ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return Outcome::Got;
        return errno == EWOULDBLOCK ? Outcome::Busy : Outcome::Error;
    }
    struct flock range {};
    range.l_whence = SEEK_SET;
    int cmd = 0;
    if (kind == "ofd-write" || kind == "ofd-read") {
        cmd = F_OFD_SETLK;
        range.l_type = static_cast<short>(kind == "ofd-write" ? F_WRLCK : F_RDLCK);
    } else if (kind == "posix-write" || kind == "posix-read") {
        cmd = F_SETLK;
        range.l_type = static_cast<short>(kind == "posix-write" ? F_WRLCK : F_RDLCK);
    } else {
        return Outcome::Error;
    }
    if (fcntl(fd, cmd, &range) == 0) return Outcome::Got;
    return errno == EAGAIN || errno == EACCES ? Outcome::Busy : Outcome::Error;
}

int Lock(bool hold, std::string_view kind, const char* file) {
    const int fd = open(file, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::printf("cannot open %s: %s\n", file, std::strerror(errno));
        return 2;
    }
    const Outcome got = Take(kind, fd);
    if (got == Outcome::Error) {
        std::printf("cannot lock %s (%.*s): %s\n", file, static_cast<int>(kind.size()), kind.data(),
                    std::strerror(errno));
        return 2;
    }
    std::printf("%s\n", got == Outcome::Busy ? "busy" : hold ? "held" : "free");
    std::fflush(stdout);
    if (got == Outcome::Busy) return 1;
    if (hold) {
        for (;;) pause();
    }
    return 0;
}

// What another process finds: a child tries a record lock of its own.
const char* ChildFinds(const char* file) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(file, O_RDWR | O_CLOEXEC);
        _exit(fd >= 0 && Take("posix-write", fd) == Outcome::Got ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "error";
    return WEXITSTATUS(status) == 0 ? "free" : "busy";
}

const char* Word(Outcome o) { return o == Outcome::Got ? "got" : o == Outcome::Busy ? "busy" : "error"; }

// Record locks belong to the process, open-file locks to the open: a second
// open takes the first's record lock again but meets its open-file lock,
// and closing either open drops the process's record locks.
int Owners(const char* file) {
    const int first = open(file, O_RDWR | O_CLOEXEC);
    const int second = open(file, O_RDWR | O_CLOEXEC);
    if (first < 0 || second < 0) {
        std::printf("cannot open %s: %s\n", file, std::strerror(errno));
        return 2;
    }
    std::printf("record lock, first open: %s\n", Word(Take("posix-write", first)));
    std::printf("record lock, second open: %s\n", Word(Take("posix-write", second)));
    std::printf("another process: %s\n", ChildFinds(file));
    close(second);
    std::printf("another process, second open closed: %s\n", ChildFinds(file));
    const int third = open(file, O_RDWR | O_CLOEXEC);
    std::printf("open-file lock, first open: %s\n", Word(Take("ofd-write", first)));
    std::printf("open-file lock, another open: %s\n", Word(Take("ofd-write", third)));
    std::printf("flock, another open: %s\n", Word(Take("flock-ex", third)));
    close(third);
    close(first);
    return 0;
}

double MedianMs(int count, const std::function<void()>& call) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        call();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int Usage();

int RoundTrips(const char* file, int count, std::string_view only) {
    const int fd = open(file, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::printf("cannot open %s: %s\n", file, std::strerror(errno));
        return 2;
    }
    char page[4096] = {};
    bool failed = false;
    auto check = [&](bool ok) { failed = failed || !ok; };
    struct stat st {};
    const struct {
        const char* name;
        int count;
        std::function<void()> call;
    } calls[] = {
        {"stat", count, [&] { check(stat(file, &st) == 0); }},
        {"open+close", count, [&] { const int f = open(file, O_RDONLY | O_CLOEXEC); check(f >= 0 && close(f) == 0); }},
        {"fstat", count, [&] { check(fstat(fd, &st) == 0); }},
        {"read-4KiB", count, [&] { check(pread(fd, page, sizeof page, 0) >= 0); }},
        {"write-512B", count, [&] { check(pwrite(fd, page, 512, 0) == 512); }},
        {"fdatasync", std::max(1, count / 10), [&] { check(fdatasync(fd) == 0); }},
        {"lock+unlock", count, [&] {
             struct flock range {};
             range.l_type = F_WRLCK;
             range.l_whence = SEEK_SET;
             check(fcntl(fd, F_OFD_SETLK, &range) == 0);
             range.l_type = F_UNLCK;
             check(fcntl(fd, F_OFD_SETLK, &range) == 0);
         }},
        {"flock+unlock", count, [&] { check(flock(fd, LOCK_EX | LOCK_NB) == 0 && flock(fd, LOCK_UN) == 0); }},
    };
    bool known = only.empty();
    for (const auto& c : calls) {
        if (!only.empty() && only != c.name) continue;
        known = true;
        std::printf("%s %.3f\n", c.name, MedianMs(only.empty() ? c.count : count, c.call));
    }
    if (!known) {
        close(fd);
        return Usage();
    }
    close(fd);
    if (failed) std::printf("a call failed\n");
    return failed ? 1 : 0;
}

int Usage() {
    std::printf("usage: storage_probe hold|try KIND FILE\n       storage_probe owners FILE\n"
                "       storage_probe round-trips FILE [COUNT [CALL]]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc >= 2 ? argv[1] : "";
    if ((mode == "hold" || mode == "try") && argc == 4) return Lock(mode == "hold", argv[2], argv[3]);
    if (mode == "owners" && argc == 3) return Owners(argv[2]);
    if (mode == "round-trips" && argc >= 3 && argc <= 5) {
        int count = 200;
        if (argc >= 4) {
            const std::string_view c = argv[3];
            const auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), count);
            if (ec != std::errc{} || end != c.data() + c.size() || count < 1) return Usage();
        }
        return RoundTrips(argv[2], count, argc == 5 ? argv[4] : "");
    }
    return Usage();
}

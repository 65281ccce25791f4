// The one lock wait: how often it tries, when it gives up, and that a stop
// request ends it.
#include "write/lock_wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <memory>

#include "platform/file.h"
#include "platform/interrupt.h"
#include "tests/support/child_run.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/scripted_file_system.h"

namespace sw::write {
namespace {

using platform::FileError;
using testing_support::Call;
using testing_support::Fault;

// A file in memory whose lock answers Locked so many times (-1: always),
// then `error` (or holds the lock, for FileError::None).
class LockedFile {
public:
    LockedFile(int busyTries, FileError error = FileError::None) {
        disk_.AddFile("/file");
        if (busyTries != 0) {
            Fault busy = Fault(Call::Lock).With(FileError::Locked);
            files_.script.Fail(busyTries > 0 ? busy.Times(busyTries) : busy.Always());
        }
        if (error != FileError::None) files_.script.Fail(Fault(Call::Lock).Always().With(error));
        file_ = files_.Open("/file", platform::OpenMode::Update).file;
    }
    platform::File& file() { return *file_; }
    int tries() const { return static_cast<int>(files_.log.Count(Call::Lock)); }

private:
    testing_support::MemoryFileSystem disk_;
    testing_support::ScriptedFileSystem files_{disk_};
    std::unique_ptr<platform::File> file_;
};

TEST(LockWait, TriesUntilTheLockIsHeldOrTheWaitHasPassed) {
    struct Case {
        const char* what;
        int busyTries;
        FileError error;
        std::chrono::milliseconds wait;
        LockResult result;
        bool waited;
        int tries;  // 0: more than one, however many the wait allowed
    };
    const Case cases[] = {
        {"free", 0, FileError::None, std::chrono::milliseconds(0), LockResult::Held, false, 1},
        {"free after three tries", 3, FileError::None, std::chrono::milliseconds(5000), LockResult::Held, true, 4},
        // A file system without locks says so at once, and is not waited on.
        {"no locks here", 0, FileError::Other, std::chrono::milliseconds(5000), LockResult::Unsupported, false, 1},
        {"never free", -1, FileError::None, std::chrono::milliseconds(30), LockResult::Busy, true, 0},
        {"never free, no wait", -1, FileError::None, std::chrono::milliseconds(0), LockResult::Busy, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LockedFile file(c.busyTries, c.error);
        bool waited = !c.waited;
        EXPECT_EQ(WaitForLock(file.file(), {platform::LockKind::Exclusive, c.wait, std::chrono::milliseconds(5)}, &waited),
                  c.result);
        EXPECT_EQ(waited, c.waited);
        if (c.tries > 0) {
            EXPECT_EQ(file.tries(), c.tries);
        } else {
            EXPECT_GE(file.tries(), 2);
        }
    }
}

// In a child: a stop request, once caught, stays for the rest of the
// process. It ends every wait after one try, shared or exclusive, however
// long the wait.
TEST(LockWait, AStopRequestEndsEveryWait) {
    const testing_support::ChildRun run = testing_support::RunInChild([] {
        platform::CatchInterrupts();
        std::raise(SIGTERM);
        for (const platform::LockKind kind : {platform::LockKind::Exclusive, platform::LockKind::Shared}) {
            LockedFile waitingOn(-1);
            const LockResult result = WaitForLock(waitingOn.file(), {kind, std::chrono::seconds(30)});
            std::printf("%d %d\n", result == LockResult::Stopped, waitingOn.tries());
        }
        return 0;
    });
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.out, "1 1\n1 1\n");
}

}  // namespace
}  // namespace sw::write

// Open files and directories on POSIX systems, on real files.
#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/file.h"
#include "tests/support/temp_tree.h"

namespace sw::platform {
namespace {

namespace fs = std::filesystem;

// Runs the POSIX file layer against real files in a temporary tree and checks it from two sides. A
// test lays out files with the base class's helpers, opens them through files_, and acts on the
// handles it gets back. Contents reads a file by name through a stream of its own, so it shows
// what other readers see, while ReadAll goes through the handle under test. Plain system calls
// supply what the layer must cope with: sockets, pipes, foreign locks and very deep directories.
// Some tests change the working directory, which the whole process shares.
class FileTest : public testing_support::TempTree {
protected:
    // A file that cannot be opened reads as an empty string, so an empty result does not prove
    // that the file exists.
    std::string Contents(const std::string& relative) const {
        std::ifstream in(root_ / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Makes a single read from offset 0 and cuts the text to the bytes received, so size has to
    // exceed the expected length for surplus bytes to show: 16 for a 10-byte file returns 10.
    // EXPECT is used because ASSERT cannot return from a function that yields a value.
    std::string ReadAll(File& file, std::size_t size) {
        std::string text(size, '\0');
        const IoResult got = file.ReadAt(0, text.data(), size);
        EXPECT_EQ(got.error, FileError::None);
        text.resize(got.bytes);
        return text;
    }

    OsFileSystem files_;
};

TEST_F(FileTest, ReadsAndWritesAtAnOffsetWithinTheFile) {
    Touch("clip.avi", "0123456789");
    // Set explicitly so that the umask has no say in the mode compared below: 0400 + 0200 + 0040 =
    // 0640.
    fs::permissions(root_ / "clip.avi", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    OpenedFile opened = files_.Open(Path("clip.avi"), OpenMode::Update);
    ASSERT_TRUE(opened.file);
    ASSERT_EQ(opened.error, FileError::None);
    File& file = *opened.file;

    struct ReadCase {
        std::uint64_t offset;
        std::size_t size;
        const char* expected;  // short at the end of the file, without an error
    };
    // The file has 10 bytes. Reading 10 from offset 8 finds only "89"; offset 10 is exactly the
    // end, and 1u << 30 lies far past it. Both of the latter give zero bytes and no error.
    const ReadCase reads[] = {{3, 4, "3456"}, {8, 10, "89"}, {10, 4, ""}, {1u << 30, 4, ""}};
    for (const ReadCase& c : reads) {
        SCOPED_TRACE(c.offset);
        // Must hold the largest size in the table, which is 10.
        char text[16] = {};
        const IoResult got = file.ReadAt(c.offset, text, c.size);
        EXPECT_EQ(got.error, FileError::None);
        EXPECT_EQ(std::string(text, got.bytes), c.expected);
    }

    // Replaces "23" in place; the length stays 10, as the status below confirms.
    const IoResult put = file.WriteAt(2, "ab", 2);
    EXPECT_EQ(put.bytes, 2u);
    EXPECT_EQ(put.error, FileError::None);
    EXPECT_EQ(file.FlushToDisk(), FileError::None);
    EXPECT_EQ(Contents("clip.avi"), "01ab456789");

    FileStatus status;
    ASSERT_EQ(file.Status(status), FileError::None);
    EXPECT_EQ(status.size, 10u);
    EXPECT_EQ(status.kind, FileKind::Regular);
    // The mode is compared whole, so it must carry the permission bits alone, without the file
    // type bits that stat keeps in the same field.
    EXPECT_EQ(status.mode, 0640u);

    EXPECT_EQ(file.Close(), FileError::None);
    // Closing twice is allowed and reports no error. After that the handle must refuse reads and
    // writes, since the system may give the old descriptor number to another file.
    EXPECT_EQ(file.Close(), FileError::None);
    char byte;
    EXPECT_NE(file.ReadAt(0, &byte, 1).error, FileError::None);
    EXPECT_NE(file.WriteAt(0, "x", 1).error, FileError::None);

    OpenedFile readOnly = files_.Open(Path("clip.avi"), OpenMode::ReadOnly);
    ASSERT_TRUE(readOnly.file);
    EXPECT_EQ(ReadAll(*readOnly.file, 16), "01ab456789");
    // A refused write must report zero bytes as well as an error; which error is left open here.
    const IoResult refused = readOnly.file->WriteAt(0, "x", 1);
    EXPECT_EQ(refused.bytes, 0u);
    EXPECT_NE(refused.error, FileError::None);
    EXPECT_EQ(Contents("clip.avi"), "01ab456789");
}

TEST_F(FileTest, FailedOpensSayWhy) {
    Touch("clip.avi", "x");
    fs::create_directory(root_ / "sub");
    // A socket cannot be opened at all, so it shows in the error alone.
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = Path("socket.avi");
    // sun_path is a small fixed array. The strict comparison leaves room for the terminating zero,
    // which the copy below includes through its + 1.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // Binding is what creates the socket's name in the directory; closing the descriptor later
    // does not remove it.
    ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    struct Case {
        std::string path;
        OpenMode mode;
        FileError expected;
    };
    // A path that runs through a regular file counts as not found, like a missing directory. The
    // name with a zero byte inside must not be cut there, or it would open the existing clip.avi.
    const Case cases[] = {
        {Path("gone.avi"), OpenMode::ReadOnly, FileError::NotFound},
        {Path("nosuch/clip.avi"), OpenMode::Update, FileError::NotFound},
        {Path("clip.avi/inside"), OpenMode::ReadOnly, FileError::NotFound},
        {Path("clip.avi") + std::string(1, '\0') + "x", OpenMode::ReadOnly, FileError::NotFound},
        {"", OpenMode::ReadOnly, FileError::NotFound},
        {Path("sub"), OpenMode::Update, FileError::IsDirectory},
        {socketPath, OpenMode::ReadOnly, FileError::NotRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const OpenedFile opened = files_.Open(c.path, c.mode);
        EXPECT_FALSE(opened.file);
        EXPECT_EQ(opened.error, c.expected);
    }
    ::close(server);

    // Read-only, a directory opens, and says what it is.
    const OpenedFile directory = files_.Open(Path("sub"), OpenMode::ReadOnly);
    // The same directory was refused for update above, so a caller that opens read-only has to ask
    // Status before treating the handle as a file.
    ASSERT_TRUE(directory.file);
    FileStatus status;
    ASSERT_EQ(directory.file->Status(status), FileError::None);
    EXPECT_EQ(status.kind, FileKind::Directory);
}

// The check answers as the open would for a missing name and for
// permissions (a file only its owner may read denies an update but to root).
TEST_F(FileTest, CheckOpenAgreesWithTheOpenWithoutOpening) {
    Touch("clip.avi", "x");
    Touch("mine.avi", "x");
    fs::permissions(root_ / "mine.avi", fs::perms::owner_read);
    const OpenedDirectory here = files_.OpenDirectory(root_.string());
    ASSERT_TRUE(here.directory.IsOpen());
    for (const char* name : {"clip.avi", "mine.avi", "gone.avi"}) {
        for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::Update}) {
            SCOPED_TRACE(std::string(name) + (mode == OpenMode::Update ? " for update" : ""));
            const OpenedFile opened = files_.Open(here.directory, name, mode);
            if (opened.file) opened.file->Close();
            // Compared with the open's own answer and not with a fixed value, because mine.avi for
            // update is denied to an ordinary user but granted to root.
            EXPECT_EQ(files_.CheckOpen(here.directory, name, mode), opened.error);
        }
    }
    EXPECT_EQ(files_.CheckOpen(here.directory, "", OpenMode::Update), FileError::NotFound);
}

TEST_F(FileTest, UpdateOrCreateMakesAnEmptyFileAndKeepsAnExistingOne) {
    Touch("kept.log", "records");
    fs::create_directory(root_ / "sub");
    OpenedDirectory sub = files_.OpenDirectory(Path("sub"));
    ASSERT_EQ(sub.error, FileError::None);
    struct Case {
        const char* what;
        // A function, so that the open happens in the case's own turn of the loop and not while
        // the table is built. The lambdas capture by reference, so sub has to stay alive until the
        // loop ends.
        std::function<OpenedFile()> open;
        std::string path;
        std::string contents;
    };
    const Case cases[] = {
        {"a new name", [&] { return files_.Open(Path("new.log"), OpenMode::UpdateOrCreate); }, "new.log", ""},
        {"an existing file", [&] { return files_.Open(Path("kept.log"), OpenMode::UpdateOrCreate); }, "kept.log",
         "records"},
        {"a new name in a directory held open",
         [&] { return files_.Open(sub.directory, "inner.log", OpenMode::UpdateOrCreate); }, "sub/inner.log", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenedFile opened = c.open();
        ASSERT_TRUE(opened.file);
        ASSERT_EQ(opened.file->TryLock(LockKind::Exclusive), FileError::None);
        // "records" must come back whole: opening an existing file this way may not truncate it.
        EXPECT_EQ(ReadAll(*opened.file, 64), c.contents);
        // Appends by writing at the known length: offset 7 turns "records" into "records+", offset
        // 0 makes a new file "+".
        EXPECT_EQ(opened.file->WriteAt(c.contents.size(), "+", 1).bytes, 1u);
        EXPECT_EQ(opened.file->Close(), FileError::None);
        EXPECT_EQ(Contents(c.path), c.contents + "+");
    }
    // Made as any new file is: readable and writable, less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022, for example, 0666 becomes 0644. The mask can only be read by setting
    // it, hence the pair of calls above.
    EXPECT_EQ(static_cast<mode_t>(fs::status(root_ / "new.log").permissions()), 0666 & ~mask);

    EXPECT_EQ(files_.Open(Path("sub"), OpenMode::UpdateOrCreate).error, FileError::IsDirectory);
    EXPECT_EQ(files_.Open(Path("nosuch/new.log"), OpenMode::UpdateOrCreate).error, FileError::NotFound);
    // Only the last part of a path may be created, never a missing parent.
    EXPECT_FALSE(fs::exists(root_ / "nosuch"));
}

// The open's own status may stand for the first call's, never for a later
// one nor for one after the handle was used.
TEST_F(FileTest, StatusFollowsTheFileAfterTheFirstCallAndAfterAnyUse) {
    Touch("clip.avi", "abc");
    const OpenedFile opened = files_.Open(Path("clip.avi"), OpenMode::Update);
    ASSERT_TRUE(opened.file);
    FileStatus status;
    ASSERT_EQ(opened.file->Status(status), FileError::None);
    EXPECT_EQ(status.size, 3u);
    // The temporary stream is flushed and closed at the end of this statement, so the two extra
    // bytes are in the file before the next status: 3 + 2 = 5.
    std::ofstream(root_ / "clip.avi", std::ios::binary | std::ios::app) << "de";
    ASSERT_EQ(opened.file->Status(status), FileError::None);
    EXPECT_EQ(status.size, 5u);

    const OpenedFile again = files_.Open(Path("clip.avi"), OpenMode::Update);
    ASSERT_TRUE(again.file);
    // This handle has not been asked for its status yet, but the write already makes what the open
    // saw out of date: 5 bytes then, 7 now.
    ASSERT_EQ(again.file->WriteAt(5, "fg", 2).bytes, 2u);
    ASSERT_EQ(again.file->Status(status), FileError::None);
    EXPECT_EQ(status.size, 7u);
}

TEST_F(FileTest, PipeOpensWithoutWaitingForAWriter) {
    ASSERT_EQ(::mkfifo(Path("pipe.avi").c_str(), 0600), 0);
    // A blocking open would wait here for ever.
    for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::Update}) {
        const OpenedFile opened = files_.Open(Path("pipe.avi"), mode);
        ASSERT_TRUE(opened.file);
        FileStatus status;
        ASSERT_EQ(opened.file->Status(status), FileError::None);
        // Unlike the socket, a pipe does open, so only its kind tells the caller that this is no
        // regular file.
        EXPECT_EQ(status.kind, FileKind::Other);
    }
}

TEST_F(FileTest, TwoOpensOfOneFileShareItsIdentityAndItsLocks) {
    Touch("clip.avi", "content");
    Touch("other.avi", "content");
    // A hard link is a second name for the same file, whereas other.avi has equal content but is a
    // file of its own. Identity must therefore come from the file, not from its name or bytes.
    fs::create_hard_link(root_ / "clip.avi", root_ / "alias.avi");
    auto identity = [&](const std::string& name) {
        FileStatus status;
        const OpenedFile opened = files_.Open(Path(name), OpenMode::ReadOnly);
        EXPECT_TRUE(opened.file);
        if (opened.file) {
            EXPECT_EQ(opened.file->Status(status), FileError::None);
        }
        // If the open failed, this is the identity of an untouched status; the EXPECT above has
        // then already failed the test.
        return status.identity;
    };
    EXPECT_EQ(identity("clip.avi"), identity("alias.avi"));
    EXPECT_FALSE(identity("clip.avi") == identity("other.avi"));

    struct Case {
        LockKind first;
        LockKind second;
        FileError expected;
    };
    // Only two shared locks go together. Both handles belong to this one process, so the locks
    // must conflict between opens and not merely between processes.
    const Case cases[] = {
        {LockKind::Shared, LockKind::Shared, FileError::None},
        {LockKind::Shared, LockKind::Exclusive, FileError::Locked},
        {LockKind::Exclusive, LockKind::Shared, FileError::Locked},
        {LockKind::Exclusive, LockKind::Exclusive, FileError::Locked},
    };
    for (const Case& c : cases) {
        // The tens digit is the first lock's kind, the units digit the second's.
        SCOPED_TRACE(static_cast<int>(c.first) * 10 + static_cast<int>(c.second));
        OpenedFile holder = files_.Open(Path("clip.avi"), OpenMode::Update);
        OpenedFile other = files_.Open(Path("alias.avi"), OpenMode::Update);
        ASSERT_TRUE(holder.file && other.file);
        ASSERT_EQ(holder.file->TryLock(c.first), FileError::None);
        // Closing some other descriptor of the file must not drop the
        // holder's lock, as it would drop a classic process lock.
        files_.Open(Path("clip.avi"), OpenMode::ReadOnly).file->Close();
        EXPECT_EQ(other.file->TryLock(c.second), c.expected);
        ASSERT_EQ(holder.file->Close(), FileError::None);
        // In the row with two shared locks this handle already holds one, so the try also has to
        // turn it into an exclusive lock.
        EXPECT_EQ(other.file->TryLock(LockKind::Exclusive), FileError::None) << "the lock outlived its close";
    }
}

// Another program's lock of any kind: a record lock (fcntl, lockf), an
// open-file lock, a flock() lock. A try that fails leaves no lock behind.
TEST_F(FileTest, EveryKindOfLockAnotherProgramTakesIsHonoured) {
    Touch("clip.avi", "content");
    enum class Kind { Record, OpenFile, Flock };
    struct Case {
        const char* what;
        Kind kind;
        bool exclusive;
    };
    const Case cases[] = {
        {"a shared record lock", Kind::Record, false},   {"an exclusive record lock", Kind::Record, true},
        {"a shared open-file lock", Kind::OpenFile, false}, {"an exclusive open-file lock", Kind::OpenFile, true},
        {"a shared flock", Kind::Flock, false},          {"an exclusive flock", Kind::Flock, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int other = ::open(Path("clip.avi").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
        // The zeroed start and length mean the whole file, since a length of 0 reaches to its end
        // however far it grows. An open-file lock also requires l_pid to be 0.
        struct flock range {};
        range.l_type = static_cast<short>(c.exclusive ? F_WRLCK : F_RDLCK);
        range.l_whence = SEEK_SET;
        switch (c.kind) {
            // A record lock belongs to the process and is dropped when the process closes any
            // descriptor of the file. It still conflicts with an open-file lock taken by the same
            // process, which lets one process play both programs.
            case Kind::Record: ASSERT_EQ(::fcntl(other, F_SETLK, &range), 0); break;
            case Kind::OpenFile: ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &range), 0); break;
            // On a local Linux file system flock() and fcntl locks do not see each other, so
            // noticing this case and the record lock alike takes a look at both families.
            case Kind::Flock: ASSERT_EQ(::flock(other, c.exclusive ? LOCK_EX : LOCK_SH), 0); break;
        }
        OpenedFile mine = files_.Open(Path("clip.avi"), OpenMode::Update);
        ASSERT_TRUE(mine.file);
        EXPECT_EQ(mine.file->TryLock(LockKind::Exclusive), FileError::Locked);
        // Tried after the exclusive attempt on the same handle, so it also shows that the failure
        // did not spoil the handle for a lock that can be granted.
        EXPECT_EQ(mine.file->TryLock(LockKind::Shared), c.exclusive ? FileError::Locked : FileError::None);
        ::close(other);
        // What the tries left: the shared lock only where it was granted.
        OpenedFile third = files_.Open(Path("clip.avi"), OpenMode::Update);
        // The other program's lock is gone by now, so only mine can stand in the way. After an
        // exclusive foreign lock both tries failed and the file must be free; after a shared one
        // mine holds its shared lock.
        EXPECT_EQ(third.file->TryLock(LockKind::Exclusive), c.exclusive ? FileError::None : FileError::Locked);
        third.file->Close();
        mine.file->Close();
    }
}

// A name a record gives may have been swapped for something else: nothing
// but a regular file that is no link is opened, and nothing else is ever
// opened for writing (a pipe's reader would see a writer come and go).
TEST_F(FileTest, OpenRegularOpensNothingButARegularFileItself) {
    Touch("clip.avi", "content");
    fs::create_symlink(root_ / "clip.avi", root_ / "link.avi");
    fs::create_directories(root_ / "adir");
    ASSERT_EQ(::mkfifo(Path("pipe.avi").c_str(), 0644), 0);
    // Non-blocking, so that it opens without a writer. It stays open through the loop to notice
    // any writer that appears.
    const int reader = ::open(Path("pipe.avi").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    struct Case {
        std::string path;
        FileError expected;
    };
    // link.avi leads to a regular file and is refused all the same, and /dev/null is refused
    // although it could be opened and written.
    const Case cases[] = {
        {Path("clip.avi"), FileError::None},        {Path("link.avi"), FileError::IsLink},
        {Path("adir"), FileError::IsDirectory},     {Path("pipe.avi"), FileError::NotRegular},
        {"/dev/null", FileError::NotRegular},       {Path("gone.avi"), FileError::NotFound},
    };
    for (const Case& c : cases) {
        for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::Update}) {
            SCOPED_TRACE(c.path + (mode == OpenMode::Update ? " update" : " read"));
            OpenedFile opened = files_.OpenRegular(c.path, mode);
            EXPECT_EQ(opened.error, c.expected);
            EXPECT_EQ(static_cast<bool>(opened.file), c.expected == FileError::None);
            if (opened.file && mode == OpenMode::Update) {
                EXPECT_EQ(opened.file->WriteAt(0, "C", 1).bytes, 1u);
            }
        }
    }
    // The capital comes from the update of clip.avi, the one case that gets as far as writing.
    EXPECT_EQ(Contents("clip.avi"), "Content");
    pollfd wait{reader, POLLIN, 0};
    // A writer that opened the pipe and left would show as a hang-up, which poll reports even when
    // only POLLIN was asked for. Zero means that nothing happened, and the timeout of 0 keeps the
    // check from waiting.
    ASSERT_EQ(::poll(&wait, 1, 0), 0) << "the pipe was opened for writing";
    ::close(reader);

    // The file opened is the one the name led to when it was looked at.
    OpenedFile opened = files_.OpenRegular(Path("clip.avi"), OpenMode::Update);
    ASSERT_TRUE(opened.file);
    Touch("other.avi", "other");
    // The name now leads to the other file, while the open handle keeps the old one, which no
    // longer has this name. The write below must therefore leave "other" untouched.
    fs::rename(root_ / "other.avi", root_ / "clip.avi");
    EXPECT_EQ(opened.file->WriteAt(0, "c", 1).bytes, 1u);
    EXPECT_EQ(Contents("clip.avi"), "other");
    // Permissions are the open's own, as for any open.
    if (::geteuid() != 0) {
        // Skipped for root, whom file permissions do not stop.
        fs::permissions(root_ / "clip.avi", fs::perms::owner_read);
        EXPECT_EQ(files_.OpenRegular(Path("clip.avi"), OpenMode::Update).error, FileError::AccessDenied);
    }
}

TEST_F(FileTest, DirectoryHandleOpensNamesInsideItWhereverItMoves) {
    Touch("day/clip.avi", "clip");
    Touch("day/scene/take.avi", "take");
    // The target is relative to the link's own directory, so the link still works after day is
    // renamed.
    fs::create_directory_symlink("scene", root_ / "day" / "link");

    OpenedDirectory day = files_.OpenDirectory(Path("day"));
    ASSERT_EQ(day.error, FileError::None);
    ASSERT_TRUE(day.directory.IsOpen());
    OpenedFile clip = files_.Open(day.directory, "clip.avi", OpenMode::Update);
    ASSERT_TRUE(clip.file);
    EXPECT_EQ(ReadAll(*clip.file, 16), "clip");
    OpenedDirectory scene = files_.OpenDirectory(day.directory, "scene");
    ASSERT_EQ(scene.error, FileError::None);

    // The handle follows the directory, where its old path no longer leads.
    fs::rename(root_ / "day", root_ / "moved");
    OpenedFile take = files_.Open(scene.directory, "take.avi", OpenMode::ReadOnly);
    ASSERT_TRUE(take.file);
    EXPECT_EQ(ReadAll(*take.file, 16), "take");
    ASSERT_TRUE(files_.ChangeDirectory(scene.directory));
    // The system reports the working directory with links resolved, so this comparison needs a
    // root_ that contains none.
    EXPECT_EQ(fs::current_path(), root_ / "moved" / "scene");

    struct Case {
        const char* name;
        FileError expected;
    };
    // The link leads to a real directory, and is refused only because it is opened by name from a
    // handle; the same link given as a path opens below.
    const Case refused[] = {
        {"link", FileError::NotDirectory},  // followed by a path, never from a handle
        {"clip.avi", FileError::NotDirectory},
        {"nosuch", FileError::NotFound},
        {"", FileError::NotFound},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        OpenedDirectory opened = files_.OpenDirectory(day.directory, c.name);
        EXPECT_EQ(opened.error, c.expected);
        EXPECT_FALSE(opened.directory.IsOpen());
    }
    EXPECT_EQ(files_.OpenDirectory(Path("moved/link")).error, FileError::None);
    EXPECT_EQ(files_.OpenDirectory(Path("moved/clip.avi")).error, FileError::NotDirectory);
    EXPECT_EQ(files_.Open(day.directory, "gone.avi", OpenMode::ReadOnly).error, FileError::NotFound);
    // A default Directory is not open. It must be refused, not taken for the working directory.
    EXPECT_FALSE(files_.Open(Directory(), "clip.avi", OpenMode::ReadOnly).file);
    EXPECT_FALSE(files_.ChangeDirectory(Directory()));
}

TEST_F(FileTest, HandlesReachFilesBeyondTheLongestPath) {
    // 200 characters keep each single name within the usual limit of 255, so only the length of
    // the whole path is put to the test.
    const std::string level(200, 'd');
    OpenedDirectory here = files_.OpenDirectory(root_.string());
    ASSERT_EQ(here.error, FileError::None);
    int depth = 0;
    // Each level adds 201 characters with its separator. With a PATH_MAX of 4096 the loop runs
    // while depth * 201 < 12288, which makes 62 levels.
    for (; depth * static_cast<int>(level.size() + 1) < 3 * PATH_MAX; ++depth) {
        // Made relative to the working directory, which has to be the directory that here refers
        // to: root_ at the start, then the level entered at the end of each turn.
        ASSERT_EQ(::mkdir(level.c_str(), 0700), 0);
        OpenedDirectory inner = files_.OpenDirectory(here.directory, level);
        ASSERT_EQ(inner.error, FileError::None) << depth;
        ASSERT_TRUE(files_.ChangeDirectory(inner.directory));
        // Only the innermost handle is kept; the way back up does not need the others.
        here = std::move(inner);
    }
    std::ofstream("deep.avi") << "deep";
    OpenedFile deep = files_.Open(here.directory, "deep.avi", OpenMode::Update);
    ASSERT_TRUE(deep.file);
    EXPECT_EQ(ReadAll(*deep.file, 16), "deep");

    // Taken down step by step: a removal by full path could not reach it.
    ::unlink("deep.avi");
    // Steps out first and then removes the level just left, since its name is relative to the
    // parent and rmdir takes only an empty directory.
    for (; depth > 0; --depth) ASSERT_TRUE(::chdir("..") == 0 && ::rmdir(level.c_str()) == 0);
    // Ending at root_ shows that as many levels were climbed as were made.
    EXPECT_EQ(fs::current_path(), root_);
}

}  // namespace
}  // namespace sw::platform

#endif

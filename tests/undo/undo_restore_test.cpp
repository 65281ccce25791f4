// Putting clips back from a log, on real files: byte for byte, also when a
// write or an undo was cut short or several runs edited the same clip; and
// only into a state a run produced: never a clip changed since, never by a
// damaged chain, never by a record that would write outside its clip's
// headers or into a file that is no clip.
#include "undo/undo_restore.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/output.h"
#include "events/clip_log.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "tests/support/child_run.h"
#include "tests/support/files.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/scripted_file_system.h"
#include "tests/support/temp_tree.h"
#include "tools/avi_builder.h"
#include "undo/restore_rule.h"
#include "undo/undo_log.h"

namespace sw::undo {
namespace {

namespace fs = std::filesystem;
using testing_support::Backdate;
using testing_support::Difference;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Handed both to UndoLog::Open and to the options of UndoFromLog, so that no call in these tests
// runs with a longer wait than this.
constexpr std::chrono::milliseconds kShortWait{50};
// Past the first MiB, so that a write beyond it would show.
constexpr std::size_t kClipSize = FILE_BUFFER_SIZE + 300000;

struct Edit {
    std::int64_t at;
    std::vector<std::uint8_t> bytes;
};

// A clip whose header list runs past the first MiB: the main header near
// the start, the stream list 500 KB on, and behind its record a JUNK of
// random bytes (none of them 0xF0 or more) past the first MiB, so that
// edits far apart all lie in its headers.
avi::Clip FarApartClip(unsigned seed, std::size_t size = kClipSize) {
    std::mt19937 random(seed);
    avi::ClipLayout layout;
    layout.junkAfterMainHeader = 500000;
    layout.followingSize = 600000;
    layout.followingData.resize(layout.followingSize);
    for (std::uint8_t& b : layout.followingData) b = static_cast<std::uint8_t>(random() % 0xF0);
    layout.totalLength = static_cast<std::uint32_t>(size);
    return avi::BuildClip(layout);
}

// Three edits far apart, as an upgrade with a frame size fix makes them:
// the main header, a run across sectors in the chunk behind the record,
// and the end of the first MiB, in that chunk too. None touches a chunk's
// id or size, as no edit that passes the structure check does.
std::vector<Edit> FarApart(const avi::Clip& clip, std::uint8_t seed) {
    return {{clip.mainHeader, std::vector<std::uint8_t>(8, seed)},
            {*clip.following + 200, std::vector<std::uint8_t>(1500, static_cast<std::uint8_t>(seed + 1))},
            {FILE_BUFFER_SIZE - 6, std::vector<std::uint8_t>(6, static_cast<std::uint8_t>(seed + 2))}};
}

class UndoRestoreTest : public testing_support::TempTree {
protected:
    void SetUp() override {
        TempTree::SetUp();
        log_ = NewLog();
    }
    std::unique_ptr<UndoLog> NewLog(const std::string& name = "undo.log") {
        UndoLog::Opened opened = UndoLog::Open(files_, Path(name), kShortWait);
        EXPECT_TRUE(opened.log) << opened.message();
        return std::move(opened.log);
    }
    void FreshLog() {
        fs::remove(root_ / "undo.log");
        log_ = NewLog();
    }

    avi::Bytes PutClip(const std::string& name, unsigned seed) {
        const avi::Clip clip = FarApartClip(seed);
        WriteFile(root_ / name, clip.bytes);
        clip_ = clip;
        return clip.bytes;
    }

    // What an editing run does before the write: the record, proved and
    // made durable. Returns the clip as the write would leave it.
    avi::Bytes LogEdit(UndoLog& log, const std::string& name, const std::vector<Edit>& edits) {
        const avi::Bytes onDisk = ReadFile(root_ / name);
        auto buffer = FileBuffer::Allocate(FILE_BUFFER_SIZE);
        buffer->Load(std::span(onDisk).first(std::min<std::size_t>(onDisk.size(), FILE_BUFFER_SIZE)));
        for (const Edit& e : edits) EXPECT_TRUE(buffer->Write(e.at, e.bytes.data(), e.bytes.size()));
        EXPECT_EQ(log.Append(Path(name), onDisk.size(), *buffer, buffer->ChangedRanges()), Kept::Yes);
        avi::Bytes edited = onDisk;
        for (const ChangedRange& r : buffer->ChangedRanges()) {
            std::copy(r.after.begin(), r.after.end(), edited.begin() + r.offset);
        }
        return edited;
    }
    avi::Bytes LogEdit(const std::string& name, const std::vector<Edit>& edits) { return LogEdit(*log_, name, edits); }
    // Logs the edit and writes it, as a run that finishes does.
    void EditLogged(const std::string& name, const std::vector<Edit>& edits, UndoLog* log = nullptr) {
        WriteFile(root_ / name, LogEdit(log != nullptr ? *log : *log_, name, edits));
    }

    std::string Undo(UndoOutcome& outcome, bool dryRun = false, const std::string& log = "undo.log",
                     platform::FileSystem* files = nullptr) {
        OutputCapture out;
        outcome = UndoFromLog(files != nullptr ? *files : files_, Path(log), {dryRun, kShortWait});
        return Tidy(out.text());
    }

    platform::OsFileSystem files_;
    std::unique_ptr<UndoLog> log_;
    avi::Clip clip_;
};

TEST_F(UndoRestoreTest, EveryClipComesBackByteForByteAfterSeveralRuns) {
    const avi::Bytes a = PutClip("a.avi", 1);
    const avi::Clip aClip = clip_;
    const avi::Bytes b = PutClip("b.avi", 2);
    EditLogged("a.avi", FarApart(aClip, 0xF1));
    EditLogged("b.avi", FarApart(clip_, 0xF4));
    {
        // A second run over a: overlapping the first run's edits, and beside them.
        auto later = NewLog();
        std::vector<Edit> edits = FarApart(aClip, 0xF8);
        edits[1].at += 300;
        edits.push_back({aClip.record + 40, {0xFE}});
        EditLogged("a.avi", edits, later.get());
    }

    UndoOutcome outcome;
    EXPECT_EQ(Undo(outcome), "restored ~/a.avi\nrestored ~/b.avi\n");
    EXPECT_EQ(Difference(ReadFile(root_ / "a.avi"), a), "");
    EXPECT_EQ(Difference(ReadFile(root_ / "b.avi"), b), "");
    EXPECT_EQ(outcome.restored, 2u);
    EXPECT_EQ(outcome.ExitValue(true), 0);

    // Once back, a second undo finds nothing to do and writes nothing.
    const fs::file_time_type written = Backdate(root_ / "a.avi");
    EXPECT_EQ(Undo(outcome), "~/a.avi is already as it was\n~/b.avi is already as it was\n");
    EXPECT_EQ(fs::last_write_time(root_ / "a.avi"), written);
    EXPECT_EQ(outcome.ExitValue(true), 0);
}

// Where a kill or a crash may stop a write, of an edit or of an undo step:
// each sector holds one state or the next, and the undo goes on from there.
TEST_F(UndoRestoreTest, AWriteCutShortAnywhereIsPutBack) {
    const avi::Bytes original = PutClip("clip.avi", 4);
    const avi::Bytes first = LogEdit("clip.avi", FarApart(clip_, 0xF1));
    WriteFile(root_ / "clip.avi", first);
    std::vector<Edit> again = FarApart(clip_, 0xE1);
    again.erase(again.begin());
    const avi::Bytes second = LogEdit("clip.avi", again);

    const std::size_t longRange = *clip_.following + 200;
    const std::size_t insideLong = (longRange / SECTOR + 2) * SECTOR;
    // `from` up to `upTo`, `to` after it.
    const auto mix = [](const avi::Bytes& to, const avi::Bytes& from, std::size_t upTo) {
        avi::Bytes torn = from;
        std::copy(to.begin(), to.begin() + static_cast<std::ptrdiff_t>(upTo), torn.begin());
        return torn;
    };
    struct Case {
        const char* what;
        avi::Bytes disk;
        const char* out;
    };
    const Case cases[] = {
        // Or the undo cut short right after its first step.
        {"the second edit not written", first, "restored ~/clip.avi\n"},
        {"the second edit half the long range in", mix(second, first, insideLong), "restored ~/clip.avi\n"},
        {"the second edit all but its last range", mix(second, first, FILE_BUFFER_SIZE - 6), "restored ~/clip.avi\n"},
        {"both edits whole", second, "restored ~/clip.avi\n"},
        {"the undo half its second step in", mix(original, first, insideLong), "restored ~/clip.avi\n"},
        {"nothing written at all", original, "~/clip.avi is already as it was\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(root_ / "clip.avi", c.disk);
        UndoOutcome outcome;
        EXPECT_EQ(Undo(outcome), c.out);
        EXPECT_EQ(Difference(ReadFile(root_ / "clip.avi"), original), "");
    }
}

TEST_F(UndoRestoreTest, AClipChangedSinceIsLeftAloneWholly) {
    const avi::Bytes original = PutClip("clip.avi", 5);
    const avi::Bytes edited = LogEdit("clip.avi", FarApart(clip_, 0xF1));
    const std::size_t longRange = *clip_.following + 200;
    PutClip("other.avi", 6);
    const avi::Bytes otherEdited = LogEdit("other.avi", FarApart(clip_, 0xF1));

    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    // What another program or a run without a log may have written since.
    const Case cases[] = {
        {"a third value in a range", longRange + 700, 0xFD},
        {"a range's last byte", FILE_BUFFER_SIZE - 1, 0xFD},
        {"old and new bytes mixed inside a sector", longRange + 3, original[longRange + 3]},
        {"a byte beside the ranges, in a sector they touch", longRange - 1, 0xFD},
        // Nowhere near a range, but in the header list the record proves.
        {"a byte of the stream header", clip_.streamList + 20, 0xFD},
        {"a byte of the JUNK behind the main header", 250000, 0xFD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(root_ / "other.avi", otherEdited);
        avi::Bytes changed = edited;
        changed[c.at] = c.value;
        WriteFile(root_ / "clip.avi", changed);
        const fs::file_time_type written = Backdate(root_ / "clip.avi");
        UndoOutcome outcome;
        EXPECT_EQ(Undo(outcome),
                  "restored ~/other.avi\n~/clip.avi was changed since it was logged and was left alone\n");
        EXPECT_EQ(Difference(ReadFile(root_ / "clip.avi"), changed), "");
        EXPECT_EQ(fs::last_write_time(root_ / "clip.avi"), written);
        EXPECT_EQ(outcome.leftAlone, 1u);
        ASSERT_EQ(outcome.clips.size(), 2u);
        EXPECT_EQ(outcome.clips[1].reason, "it was changed since it was logged");
        // A clip the undo names and does not put back is a failure to a strict run.
        EXPECT_EQ(outcome.ExitValue(true), 2);
    }
}

TEST_F(UndoRestoreTest, AClipOfAnotherLengthIsLeftAlone) {
    PutClip("clip.avi", 7);
    avi::Bytes edited = LogEdit("clip.avi", FarApart(clip_, 0xF1));
    edited.push_back(0);
    WriteFile(root_ / "clip.avi", edited);
    UndoOutcome outcome;
    EXPECT_EQ(Undo(outcome), "~/clip.avi was changed since it was logged and was left alone\n");
    EXPECT_EQ(Difference(ReadFile(root_ / "clip.avi"), edited), "");
}

// The length that counts is the clip's once it is locked: another program
// may change it while the undo waits for the lock.
TEST_F(UndoRestoreTest, TheClipsLengthIsTakenOnceItIsLocked) {
    const avi::Bytes original = PutClip("clip.avi", 9);
    const avi::Bytes edited = LogEdit("clip.avi", FarApart(clip_, 0xF1));
    WriteFile(root_ / "clip.avi", avi::Bytes(edited.begin(), edited.begin() + 100));
    testing_support::ScriptedFileSystem files(files_);
    // The log's lock is the first, the clip's the second.
    files.script.Before(testing_support::Call::Lock, 2, [&] { WriteFile(root_ / "clip.avi", edited); });
    UndoOutcome outcome;
    EXPECT_EQ(Undo(outcome, false, "undo.log", &files), "restored ~/clip.avi\n");
    EXPECT_EQ(Difference(ReadFile(root_ / "clip.avi"), original), "");
}

// The rule itself, handed fewer bytes than its records reach (a range, a
// proved sector, the state), leaves the clip alone rather than reading
// past them.
TEST_F(UndoRestoreTest, BytesShortOfWhatTheRecordsReachLeaveTheClipAlone) {
    PutClip("clip.avi", 10);
    const avi::Bytes edited = LogEdit("clip.avi", FarApart(clip_, 0xF1));
    platform::OpenedFile opened = files_.Open(Path("undo.log"), platform::OpenMode::ReadOnly);
    ASSERT_TRUE(opened.file);
    LogIndex index = IndexLog(*opened.file, 0, fs::file_size(root_ / "undo.log"));
    ASSERT_EQ(index.records.size(), 1u);
    const std::vector<UndoRecord> records{index.records[0].record};
    const std::size_t extent = RestoreExtent(records, edited.size());
    EXPECT_EQ(PlanRestore(records, std::span(edited).first(extent), edited.size()).verdict,
              RestorePlan::Verdict::Restore);
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, extent / 2}) {
        const RestorePlan plan = PlanRestore(records, std::span(edited).first(extent - cut - 1), edited.size());
        EXPECT_EQ(plan.verdict, RestorePlan::Verdict::LeftAlone) << cut;
        EXPECT_EQ(plan.reason, NOT_READ_WHOLE) << cut;
    }
}

// Logs are undone newest first: an older log's clips that a newer logged
// run changed since are left alone until the newer log is undone.
TEST_F(UndoRestoreTest, AnOlderLogAfterANewerRunChangedItsClipsLeavesThemAlone) {
    const avi::Bytes original = PutClip("clip.avi", 8);
    EditLogged("clip.avi", {{clip_.record + 100, {0xF1, 0xF2}}});
    const avi::Bytes afterFirst = ReadFile(root_ / "clip.avi");
    {
        fs::remove(root_ / "newer.log");
        auto newer = NewLog("newer.log");
        // Elsewhere in the headers than the first run wrote.
        EditLogged("clip.avi", {{clip_.mainHeader, {0xE1}}}, newer.get());
    }
    const avi::Bytes afterSecond = ReadFile(root_ / "clip.avi");
    UndoOutcome outcome;
    EXPECT_EQ(Undo(outcome), "~/clip.avi was changed since it was logged and was left alone\n");
    EXPECT_EQ(Difference(ReadFile(root_ / "clip.avi"), afterSecond), "");
    EXPECT_EQ(Undo(outcome, false, "newer.log"), "restored ~/clip.avi\n");
    EXPECT_EQ(Difference(ReadFile(root_ / "clip.avi"), afterFirst), "");
    EXPECT_EQ(Undo(outcome), "restored ~/clip.avi\n");
    EXPECT_EQ(Difference(ReadFile(root_ / "clip.avi"), original), "");
}

// Each flipped bit, in either of a clip's two records, and each cut of the
// newer one: the damage is reported, and the clip is named and left as it
// is, never put into the state after the first edit.
TEST_F(UndoRestoreTest, ADamagedLinkOfAClipsChainLeavesItAlone) {
    avi::ClipLayout layout;
    layout.width = 960;
    const avi::Clip clip = avi::BuildClip(layout);
    WriteFile(root_ / "clip.avi", clip.bytes);
    EditLogged("clip.avi", {{clip.record + 100, {0xF1, 0xF2}}});
    const std::uint64_t firstEnd = fs::file_size(root_ / "undo.log");
    EditLogged("clip.avi", {{clip.record + 300, {0xE1}}, {clip.mainHeader, {0xE2}}});
    const avi::Bytes edited = ReadFile(root_ / "clip.avi");
    const avi::Bytes log = ReadFile(root_ / "undo.log");

    std::vector<std::pair<std::string, avi::Bytes>> damaged;
    for (std::size_t i = 0; i < log.size(); ++i) {
        for (const std::uint8_t bit : {0x01, 0x80}) {
            avi::Bytes bad = log;
            bad[i] ^= bit;
            damaged.emplace_back((i < firstEnd ? "older" : "newer") + std::string(" record, byte ") +
                                     std::to_string(i) + " bit " + std::to_string(bit),
                                 std::move(bad));
        }
    }
    for (std::size_t cut = firstEnd + 1; cut < log.size(); ++cut) {
        damaged.emplace_back("cut at " + std::to_string(cut), avi::Bytes(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
    unsigned leftAlone = 0;
    for (const auto& [what, bad] : damaged) {
        SCOPED_TRACE(what);
        WriteFile(root_ / "undo.log", bad);
        WriteFile(root_ / "clip.avi", edited);
        UndoOutcome outcome;
        const std::string out = Undo(outcome);
        EXPECT_EQ(Difference(ReadFile(root_ / "clip.avi"), edited), "");
        ASSERT_EQ(outcome.damage.size(), 1u) << out;
        ASSERT_EQ(outcome.clips.size(), 1u) << out;
        EXPECT_EQ(outcome.clips[0].verdict, Verdict::LeftAlone) << out;
        EXPECT_EQ(outcome.ExitValue(true), 2);
        leftAlone += outcome.clips[0].verdict == Verdict::LeftAlone;
    }
    RecordProperty("damaged_logs", std::to_string(damaged.size()));
    RecordProperty("left_alone", std::to_string(leftAlone));
}

// A record written by hand: after holds what the file holds now, before
// what it would be made to hold. Its proof is made as an edit's is, where
// the range lies in what an edit's head holds, so that only the rules on
// where a record may write stand in its way.
void Craft(UndoLog& log, const std::string& source, const std::string& name, std::uint32_t version,
           std::uint32_t at, const avi::Bytes& before, std::uint64_t loggedSize = 0) {
    const avi::Bytes now = ReadFile(source);
    UndoRecord record;
    record.version = version;
    record.fullName = name;
    record.size = loggedSize != 0 ? loggedSize : now.size();
    avi::Bytes after(before.size(), 0);
    for (std::size_t i = 0; i < after.size() && at + i < now.size(); ++i) after[i] = now[at + i];
    record.ranges = {UndoRange{at, before, after}};
    const std::uint64_t end = std::uint64_t{at} + before.size();
    if (version == RECORD_VERSION && end <= std::min<std::uint64_t>({record.size, now.size(), FILE_BUFFER_SIZE})) {
        avi::Bytes found = now;
        std::copy(before.begin(), before.end(), found.begin() + at);
        auto head = FileBuffer::Allocate(FILE_BUFFER_SIZE);
        head->Load(std::span(found).first(std::min<std::size_t>(found.size(), FILE_BUFFER_SIZE)));
        ASSERT_TRUE(head->Write(at, after.data(), after.size()));
        ASSERT_TRUE(ProveEdit(*head, record.size, head->ChangedRanges(), record));
    } else if (version == RECORD_VERSION) {
        for (const std::uint32_t s : TouchedSectors(record.ranges)) record.sectors.push_back({s, 0, 0});
        record.stateEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(record.size, FILE_BUFFER_SIZE));
    }
    ASSERT_EQ(log.AppendRecord(record), Kept::Yes);
}

TEST_F(UndoRestoreTest, ACraftedRecordNeverWritesOutsideAClipsHeaders) {
    const avi::Bytes clip = PutClip("clip.avi", 9);
    const avi::Clip layout = clip_;
    const avi::Clip small = avi::BuildClip(avi::ClipLayout{});
    WriteFile(root_ / "small.avi", small.bytes);
    const std::string script = "alias ls='ls --color=auto'\nexport EDITOR=vi\n" + std::string(3000, '#') + "\n";
    Touch("bashrc", script);
    fs::create_symlink(root_ / "clip.avi", root_ / "link.avi");
    fs::create_hard_link(root_ / "bashrc", root_ / "hard.avi");
    ASSERT_EQ(::mkfifo(Path("fifo.avi").c_str(), 0644), 0);
    fs::create_directories(root_ / "adir");

    const avi::Bytes evil = {'c', 'u', 'r', 'l', ' ', 'x', '|', 's', 'h', ';', '#'};
    // A header that would make the file look like a clip once written.
    avi::Bytes fakeHeader = small.bytes;
    fakeHeader.resize(200);
    std::copy(evil.begin(), evil.end(), fakeHeader.begin() + 40);
    // The JUNK behind the main header, passed off as a second main header.
    const char junkId[] = "JUNK";
    const auto junk = static_cast<std::uint32_t>(
        std::search(clip.begin() + 24, clip.end(), junkId, junkId + 4) - clip.begin());
    avi::Bytes renamed = {'a', 'v', 'i', 'h'};
    renamed.insert(renamed.end(), clip.begin() + junk + 4, clip.begin() + junk + 8);
    renamed.insert(renamed.end(), evil.begin(), evil.end());
    const auto inRecord = static_cast<std::uint32_t>(layout.record + 40);

    struct Case {
        const char* what;
        std::string name;    // as the record gives it: in the tree, unless it begins with "." or "/"
        std::string source;  // the file whose bytes the record's new bytes are
        std::uint32_t at;
        avi::Bytes before;
        std::string reason;
        std::uint64_t loggedSize = 0;
    };
    const std::string untrusted = "its undo record is not to be trusted: ";
    const std::string outside = untrusted + "a range lies outside the clip's headers";
    const Case cases[] = {
        {"a text file's start", "bashrc", "bashrc", 0, evil, outside},
        {"a text file made to look like a clip", "bashrc", "bashrc", 0, fakeHeader, outside},
        {"a hard link to a text file", "hard.avi", "hard.avi", 0, evil, outside},
        {"a clip's movie data", "small.avi", "small.avi", static_cast<std::uint32_t>(small.movi + 20), evil, outside},
        {"a clip's RIFF header", "clip.avi", "clip.avi", 0, evil, outside},
        {"a JUNK that follows no stream format", "clip.avi", "clip.avi", 250000, evil, outside},
        {"a chunk renamed to a main header", "clip.avi", "clip.avi", junk, renamed,
         untrusted + "the file does not have the headers it would put back"},
        {"past the first MiB", "clip.avi", "clip.avi", FILE_BUFFER_SIZE - 4, evil,
         untrusted + "a range reaches past the first MiB"},
        {"past the logged size", "clip.avi", "clip.avi", 900, evil, untrusted + "a range reaches past the clip's end",
         905},
        {"a relative name", "./clip.avi", "clip.avi", inRecord, evil, untrusted + "its name is not a plain absolute one"},
        {"a name through ..", "/adir/../clip.avi", "clip.avi", inRecord, evil,
         untrusted + "its name is not a plain absolute one"},
        {"a link to a clip", "link.avi", "clip.avi", inRecord, evil, "it is a symbolic link"},
        {"a pipe", "fifo.avi", "clip.avi", inRecord, evil, "it is not a regular file"},
        {"a directory", "adir", "clip.avi", inRecord, evil, "it is not a regular file"},
    };
    unsigned refused = 0;
    for (const Case& c : cases) {
        for (const std::uint32_t version : {RECORD_VERSION_1, RECORD_VERSION}) {
            SCOPED_TRACE(std::string(c.what) + ", format " + std::to_string(version));
            FreshLog();
            const std::string name = c.name[0] == '/' ? root_.string() + c.name : c.name[0] == '.' ? c.name : Path(c.name);
            const avi::Bytes source = ReadFile(root_ / c.source);
            Craft(*log_, Path(c.source), name, version, c.at, c.before, c.loggedSize);
            UndoOutcome outcome;
            const std::string out = Undo(outcome);
            ASSERT_EQ(outcome.clips.size(), 1u) << out;
            EXPECT_EQ(outcome.clips[0].verdict, Verdict::LeftAlone) << out;
            EXPECT_EQ(outcome.clips[0].reason, c.reason) << out;
            EXPECT_EQ(Difference(ReadFile(root_ / c.source), source), "");
            EXPECT_EQ(outcome.ExitValue(true), 2);
            refused += outcome.clips[0].verdict == Verdict::LeftAlone;
        }
    }
    EXPECT_EQ(ReadFile(root_ / "bashrc"), avi::Bytes(script.begin(), script.end()));
    EXPECT_EQ(Difference(ReadFile(root_ / "clip.avi"), clip), "");
    RecordProperty("crafted_records_refused", std::to_string(refused));
}

// One rule of what is a log, for the undo that reads it and the editing
// run (or its dry run) that would append to it: the same files refused,
// in the same words, before anything is touched.
TEST_F(UndoRestoreTest, TheUndoAndAnEditingRunAgreeOnWhatIsALog) {
    PutClip("clip.avi", 11);
    LogEdit("clip.avi", FarApart(clip_, 0xF1));
    log_.reset();
    const avi::Bytes record = ReadFile(root_ / "undo.log");
    const auto with = [](std::string text, const avi::Bytes& tail = {}) {
        avi::Bytes bytes(text.begin(), text.end());
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    const struct {
        const char* what;
        avi::Bytes bytes;
        bool log;
    } cases[] = {
        {"empty", {}, true},
        {"a first append torn short", with("SWUN"), true},
        {"records", record, true},
        {"a damaged start before a whole record", with("RIFF\x10\0\0\0AVI LIST", record), true},
        {"a clip", ReadFile(root_ / "clip.avi"), false},
        {"a torn record behind another file's bytes", with("RIFF....", avi::Bytes(record.begin(), record.end() - 1)),
         false},
    };
    const std::string refusal = "Could not open the undo log ~/other.log (it is not an undo log.)\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(root_ / "other.log", c.bytes);
        UndoOutcome outcome;
        const std::string undone = Undo(outcome, true, "other.log");
        EXPECT_EQ(outcome.logUnusable, !c.log) << undone;
        if (!c.log) {
            EXPECT_EQ(undone, refusal);
        }
        for (const bool create : {false, true}) {
            OutputCapture out;
            const UndoLog::Opened opened = UndoLog::Open(files_, Path("other.log"), kShortWait, create);
            EXPECT_EQ(opened.log != nullptr, c.log) << create;
            EXPECT_EQ(Tidy(opened.message()), c.log ? "" : refusal) << create;
        }
        EXPECT_EQ(ReadFile(root_ / "other.log"), c.bytes);
    }
}

TEST_F(UndoRestoreTest, ALogThatCannotBeReadOrIsNoLogRestoresNothing) {
    log_.reset();
    fs::create_directories(root_ / "adir");
    PutClip("clip.avi", 10);
    Touch("garbage.log", std::string(3000, 'x'));
    struct Case {
        const char* what;
        std::string path;
        std::string out;
    };
    const Case cases[] = {
        {"missing", Path("gone.log"), "Could not open the undo log ~/gone.log (file missing.)\n"},
        {"a directory", Path("adir"), "Could not open the undo log ~/adir (not a regular file.)\n"},
        {"a clip", Path("clip.avi"), "Could not open the undo log ~/clip.avi (it is not an undo log.)\n"},
        {"garbage", Path("garbage.log"), "Could not open the undo log ~/garbage.log (it is not an undo log.)\n"},
    };
    for (const Case& c : cases) {
        OutputCapture out;
        const UndoOutcome outcome = UndoFromLog(files_, c.path, {false, kShortWait});
        EXPECT_EQ(Tidy(out.text()), c.out) << c.what;
        EXPECT_TRUE(outcome.logUnusable);
        EXPECT_EQ(outcome.ExitValue(), 2);
    }
    // An empty log is a log: nothing to put back, nothing failed.
    Touch("empty.log");
    OutputCapture out;
    const UndoOutcome empty = UndoFromLog(files_, Path("empty.log"), {false, kShortWait});
    EXPECT_EQ(Tidy(out.text()), "The undo log ~/empty.log holds no records\n");
    EXPECT_EQ(empty.ExitValue(true), 0);
}

// A log whose stretch had to be skipped may have held a clip's record: to a
// strict run that is not everything put back.
// Stopped while the log is read, or just after, the undo tells nothing of
// what the log holds: no stretch skipped, no "holds no records".
TEST_F(UndoRestoreTest, AStopWhileTheLogIsReadTellsNothingOfIt) {
    WriteFile(root_ / "crafted.log", testing_support::HeaderEvery16Bytes(1u << 20, 1u << 19));
    // The first read is the log's start; each pass then takes 16.
    const std::pair<testing_support::Call, int> stops[] = {
        {testing_support::Call::Read, 5}, {testing_support::Call::Read, 33}, {testing_support::Call::Close, 1}};
    for (const auto& [call, nth] : stops) {
        SCOPED_TRACE(std::to_string(static_cast<int>(call)) + " " + std::to_string(nth));
        const testing_support::ChildRun child = testing_support::RunInChild([&, call = call, nth = nth] {
            platform::CatchInterrupts();
            testing_support::ScriptedFileSystem scripted(files_);
            scripted.script.After(call, nth, [] { ::raise(SIGTERM); });
            UndoOutcome outcome;
            const std::string out = Undo(outcome, false, "crafted.log", &scripted);
            std::printf("%s", out.c_str());
            return outcome.stopReported && outcome.ExitValue(true) == 0 ? 0 : 1;
        });
        ASSERT_TRUE(child.ended);
        EXPECT_EQ(child.exitValue, 0);
        EXPECT_EQ(child.out, "Interrupted: stopped before the first clip\n");
    }
}

TEST_F(UndoRestoreTest, ASkippedStretchIsNotCleanToAStrictRun) {
    const avi::Bytes a = PutClip("a.avi", 11);
    EditLogged("a.avi", FarApart(clip_, 0xF1));
    avi::Bytes log = ReadFile(root_ / "undo.log");
    const std::size_t whole = log.size();
    log.resize(whole + 40, 0x5A);
    WriteFile(root_ / "undo.log", log);
    UndoOutcome outcome;
    EXPECT_EQ(Undo(outcome), "Skipped 40 bytes at offset " + std::to_string(whole) + " of the undo log " +
                                 Tidy(Path("undo.log")) + " (not a whole record.)\nrestored ~/a.avi\n");
    EXPECT_EQ(Difference(ReadFile(root_ / "a.avi"), a), "");
    EXPECT_EQ(outcome.ExitValue(), 0);
    EXPECT_EQ(outcome.ExitValue(true), 1);
}

TEST_F(UndoRestoreTest, ADryRunOpensAsTheUndoDoesAndWritesNothing) {
    PutClip("a.avi", 12);
    const avi::Bytes edited = LogEdit("a.avi", FarApart(clip_, 0xF1));
    WriteFile(root_ / "a.avi", edited);
    PutClip("b.avi", 13);
    LogEdit("b.avi", FarApart(clip_, 0xF1));
    PutClip("held.avi", 14);
    EditLogged("held.avi", FarApart(clip_, 0xF1));
    fs::permissions(root_ / "held.avi", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const fs::file_time_type written = Backdate(root_ / "a.avi");
    const std::string cannot = "Could not open ~/held.avi for writing (check file permissions.)\n";
    UndoOutcome outcome;
    EXPECT_EQ(Undo(outcome, true), cannot + "~/b.avi is already as it was\nwould restore ~/a.avi\n");
    EXPECT_EQ(Difference(ReadFile(root_ / "a.avi"), edited), "");
    EXPECT_EQ(fs::last_write_time(root_ / "a.avi"), written);
    EXPECT_EQ(outcome.ExitValue(true), 2);

    // A disk mounted read-only refuses every open for writing: the dry run
    // says what the real run would.
    testing_support::ScriptedFileSystem readOnly(files_);
    readOnly.script.Fail(testing_support::Fault(testing_support::Call::Open)
                             .Always()
                             .In(platform::OpenMode::Update)
                             .With(platform::FileError::AccessDenied));
    for (const bool dryRun : {true, false}) {
        EXPECT_EQ(Undo(outcome, dryRun, "undo.log", &readOnly),
                  cannot + "Could not open ~/b.avi for writing (check file permissions.)\n"
                           "Could not open ~/a.avi for writing (check file permissions.)\n");
        EXPECT_EQ(outcome.failed, 3u);
    }
}

TEST_F(UndoRestoreTest, AClipThatCannotBeHadIsNamedAndTheOthersStillRestored) {
    const avi::Bytes a = PutClip("a.avi", 15);
    EditLogged("a.avi", FarApart(clip_, 0xF1));
    PutClip("gone.avi", 16);
    EditLogged("gone.avi", FarApart(clip_, 0xF1));
    PutClip("held.avi", 17);
    EditLogged("held.avi", FarApart(clip_, 0xF1));
    PutClip("locked.avi", 18);
    EditLogged("locked.avi", FarApart(clip_, 0xF1));
    fs::remove(root_ / "gone.avi");
    // No write permission bit: protected even from a run as root.
    fs::permissions(root_ / "held.avi", fs::perms::owner_read | fs::perms::group_read);
    platform::OpenedFile holder = files_.Open(Path("locked.avi"), platform::OpenMode::ReadOnly);
    ASSERT_EQ(holder.file->TryLock(platform::LockKind::Shared), platform::FileError::None);
    const avi::Bytes held = ReadFile(root_ / "held.avi");

    UndoOutcome outcome;
    EXPECT_EQ(Undo(outcome), "Could not lock ~/locked.avi (in use by another program.)\n"
                             "Could not open ~/held.avi for writing (check file permissions.)\n"
                             "Could not open ~/gone.avi for reading (file missing.)\n"
                             "restored ~/a.avi\n");
    EXPECT_EQ(Difference(ReadFile(root_ / "a.avi"), a), "");
    EXPECT_EQ(Difference(ReadFile(root_ / "held.avi"), held), "");
    EXPECT_EQ(outcome.failed, 3u);
    EXPECT_EQ(outcome.restored, 1u);

    // Each clip's events come to what its verdict counts as, a lock that
    // stayed held a failure among them; a.avi, edited again, comes first.
    struct Outcomes final : UndoWatcher {
        void AfterClip(const ClipVerdict* verdict, const events::ClipLog& told) override {
            if (verdict != nullptr) seen.emplace_back(verdict->verdict, told.outcome());
        }
        std::vector<std::pair<Verdict, events::Outcome>> seen;
    } watcher;
    EditLogged("a.avi", FarApart(clip_, 0xF2));
    OutputCapture quiet;
    UndoFromLog(files_, Path("undo.log"), {false, kShortWait, nullptr, nullptr, &watcher});
    EXPECT_EQ(watcher.seen, (std::vector<std::pair<Verdict, events::Outcome>>{
                                {Verdict::Restored, events::Outcome::Written},
                                {Verdict::Failed, events::Outcome::Failed},
                                {Verdict::Failed, events::Outcome::Failed},
                                {Verdict::Failed, events::Outcome::Failed}}));
}

TEST_F(UndoRestoreTest, TheLogItselfIsNeverWritten) {
    // A record naming the log, as a run over "*" could have made had it not
    // left the log out.
    UndoRecord record;
    record.version = RECORD_VERSION_1;
    record.fullName = Path("undo.log");
    record.ranges = {UndoRange{10, {0x33, 0x33}, {0x44, 0x44}}};
    record.size = EncodeRecord(record).size();
    ASSERT_EQ(log_->AppendRecord(record), Kept::Yes);
    const avi::Bytes log = ReadFile(root_ / "undo.log");
    ASSERT_EQ(log.size(), record.size);
    UndoOutcome outcome;
    EXPECT_EQ(Undo(outcome), "Warning: the undo log ~/undo.log holds records of format 1; the clips they name are "
                             "checked only at the bytes those records changed, not sector by sector against the "
                             "state each edit found\n~/undo.log was left alone (it is the undo log.)\n");
    EXPECT_EQ(ReadFile(root_ / "undo.log"), log);
}

// A log of an older release: its records are still used, under their
// format's weaker rule, and the run says so once.
TEST_F(UndoRestoreTest, RecordsOfTheOlderFormatAreUsedWithOneWarning) {
    const avi::Bytes a = PutClip("a.avi", 19);
    const avi::Clip aClip = clip_;
    const avi::Bytes b = PutClip("b.avi", 20);
    for (const auto& [name, clip] : {std::pair{"a.avi", aClip}, std::pair{"b.avi", clip_}}) {
        const avi::Bytes now = ReadFile(root_ / name);
        avi::Bytes edited = now;
        const std::size_t at = clip.record + 100;
        edited[at] = 0xF9;
        UndoRecord record;
        record.version = RECORD_VERSION_1;
        record.fullName = Path(name);
        record.size = now.size();
        record.ranges = {UndoRange{static_cast<std::uint32_t>(at), {now[at]}, {0xF9}}};
        ASSERT_EQ(log_->AppendRecord(record), Kept::Yes);
        WriteFile(root_ / name, edited);
    }
    // And a clip of today's format in the same log.
    const avi::Bytes c = PutClip("c.avi", 21);
    EditLogged("c.avi", FarApart(clip_, 0xF1));
    UndoOutcome outcome;
    EXPECT_EQ(Undo(outcome), "Warning: the undo log ~/undo.log holds records of format 1; the clips they name are "
                             "checked only at the bytes those records changed, not sector by sector against the "
                             "state each edit found\nrestored ~/c.avi\nrestored ~/b.avi\nrestored ~/a.avi\n");
    EXPECT_EQ(Difference(ReadFile(root_ / "a.avi"), a), "");
    EXPECT_EQ(Difference(ReadFile(root_ / "b.avi"), b), "");
    EXPECT_EQ(Difference(ReadFile(root_ / "c.avi"), c), "");
    ASSERT_EQ(outcome.warnings.size(), 1u);
}

// Run as root, a log says where root writes: only one that root owns and
// no one else may write is used.
TEST_F(UndoRestoreTest, RunAsRootALogOthersCouldHaveWrittenIsRefused) {
    testing_support::MemoryFileSystem disk;
    disk.privileged = true;
    disk.AddFile("/logs/mine.log", std::string_view(), 0644);
    disk.SetOwner("/logs/mine.log", 0, 0);
    // Root's own group may write it too, as a umask of 002 makes it.
    disk.AddFile("/logs/ours.log", std::string_view(), 0664);
    disk.SetOwner("/logs/ours.log", 0, 0);
    disk.AddFile("/logs/theirs.log", std::string_view(), 0644);
    disk.SetOwner("/logs/theirs.log", 1000, 0);
    disk.AddFile("/logs/open.log", std::string_view(), 0666);
    disk.SetOwner("/logs/open.log", 0, 0);
    disk.AddFile("/logs/group.log", std::string_view(), 0664);
    disk.SetOwner("/logs/group.log", 0, 1000);
    const std::string refused = " (run as root, the tool takes only a log that root owns and no one else may write.)\n";
    for (const char* name : {"/logs/theirs.log", "/logs/open.log", "/logs/group.log"}) {
        OutputCapture out;
        const UndoOutcome outcome = UndoFromLog(disk, name, {false, kShortWait});
        EXPECT_EQ(out.text(), std::string("Could not use the undo log ") + name + refused);
        EXPECT_EQ(outcome.ExitValue(), 2);
    }
    for (const char* name : {"/logs/mine.log", "/logs/ours.log"}) {
        OutputCapture out;
        EXPECT_EQ(UndoFromLog(disk, name, {false, kShortWait}).ExitValue(true), 0);
        EXPECT_EQ(out.text(), std::string("The undo log ") + name + " holds no records\n");
    }
    // Anyone else may use the log they were given.
    disk.privileged = false;
    EXPECT_EQ(UndoFromLog(disk, "/logs/open.log", {false, kShortWait}).ExitValue(true), 0);
}

// The log is read whole and let go before the first clip is waited for: an
// editing run that holds a clip and waits for the log is never waited for.
TEST_F(UndoRestoreTest, TheLogIsLetGoBeforeAnyClipIsWaitedFor) {
    PutClip("a.avi", 22);
    EditLogged("a.avi", FarApart(clip_, 0xF1));
    testing_support::ScriptedFileSystem files(files_);
    UndoOutcome outcome;
    EXPECT_EQ(Undo(outcome, false, "undo.log", &files), "restored ~/a.avi\n");
    std::vector<std::string> steps;
    for (const testing_support::LoggedCall& call : files.log.calls) {
        if (call.call == testing_support::Call::Lock || call.call == testing_support::Call::Close) {
            steps.push_back(Tidy(call.name) + " " + call.Line());
        }
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"~/undo.log lock shared", "~/undo.log close", "~/a.avi lock",
                                               "~/a.avi close"}));
}

// The real files, but one call on a clip fails, as one can on a disk that
// is full or failing, or for a write the system could not keep.
enum class Breaks { Close, StatusUnderTheLock, Read, SecondWrite, DiskFull, Flush };

// The system's file system with the fault on the clip at `clip` alone.
std::unique_ptr<testing_support::ScriptedFileSystem> Faulty(platform::FileSystem& files, Breaks breaks,
                                                            const std::string& clip) {
    using testing_support::Call;
    using testing_support::Fault;
    auto faulty = std::make_unique<testing_support::ScriptedFileSystem>(files);
    const auto on = [&clip](Call call) { return Fault(call).On(clip); };
    switch (breaks) {
        case Breaks::Close: faulty->script.Fail(on(Call::Close).With(platform::FileError::Other)); break;
        // The first status is the open checks'.
        case Breaks::StatusUnderTheLock: faulty->script.Fail(on(Call::Status).Nth(2)); break;
        case Breaks::Read: faulty->script.Fail(on(Call::Read).Always()); break;
        case Breaks::SecondWrite: faulty->script.Fail(on(Call::Write).Nth(2)); break;
        case Breaks::DiskFull: faulty->script.Fail(on(Call::Write).Always().With(platform::FileError::NoSpace)); break;
        case Breaks::Flush: faulty->script.Fail(on(Call::Flush).Always()); break;
    }
    return faulty;
}

TEST_F(UndoRestoreTest, AFailedCloseAfterARestoreIsAFailure) {
    const avi::Bytes a = PutClip("a.avi", 23);
    EditLogged("a.avi", FarApart(clip_, 0xF1));
    const auto files = Faulty(files_, Breaks::Close, Path("a.avi"));
    UndoOutcome outcome;
    EXPECT_EQ(Undo(outcome, false, "undo.log", files.get()), "restored ~/a.avi\nCould not close ~/a.avi (close failed.)\n");
    EXPECT_EQ(Difference(ReadFile(root_ / "a.avi"), a), "");
    ASSERT_EQ(outcome.clips.size(), 1u);
    EXPECT_EQ(outcome.clips[0].verdict, Verdict::Failed);
    EXPECT_EQ(Tidy(outcome.clips[0].message), "restored ~/a.avi; Could not close ~/a.avi (close failed.)");
    EXPECT_EQ(Tidy(outcome.clips[0].error), "Could not close ~/a.avi (close failed.)");
    EXPECT_EQ(outcome.restored, 0u);
    EXPECT_EQ(outcome.failed, 1u);
    EXPECT_EQ(outcome.Tally().failed, 1u);
    EXPECT_EQ(outcome.ExitValue(true), 2);
}

// A restore that fails is a failure with its own words. One cut short is not
// put back: each sector it leaves holds a state the log accounts for, so
// undoing again finishes it; so does one whose second step failed.
TEST_F(UndoRestoreTest, ARestoreThatFailsSaysSoAndUndoingAgainFinishesIt) {
    struct Case {
        const char* what;
        Breaks fault;
        bool twoRecords;
        const char* out;
        const char* again;  // what an undo without the fault says next
    };
    const char* restored = "restored ~/a.avi\n";
    const char* partly = "~/a.avi may be partly restored; undo again to finish it\n";
    const Case cases[] = {
        {"the status under the lock", Breaks::StatusUnderTheLock, false,
         "Could not open ~/a.avi (read or write failed.)\n", restored},
        {"the read", Breaks::Read, false, "Could not read ~/a.avi (read failed.)\n", restored},
        {"the second write", Breaks::SecondWrite, false, "Could not write ~/a.avi (write failed.)\n", restored},
        {"the second step's write", Breaks::SecondWrite, true, "Could not write ~/a.avi (write failed.)\n", restored},
        {"a full disk", Breaks::DiskFull, false, "Could not write ~/a.avi (disk full.)\n", restored},
        {"the flush", Breaks::Flush, false, "Could not write ~/a.avi (flush failed.)\n",
         "~/a.avi is already as it was\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshLog();
        const avi::Bytes a = PutClip("a.avi", 24);
        if (c.twoRecords) {
            // Two records, each restored in one write of its own.
            EditLogged("a.avi", {{clip_.record + 100, {0xF1}}});
            EditLogged("a.avi", {{clip_.record + 100, {0xF2}}});
        } else {
            EditLogged("a.avi", FarApart(clip_, 0xF1));
        }
        const auto files = Faulty(files_, c.fault, Path("a.avi"));
        UndoOutcome outcome;
        const std::string out = Undo(outcome, false, "undo.log", files.get());
        const bool written = c.fault == Breaks::SecondWrite || c.fault == Breaks::DiskFull || c.fault == Breaks::Flush;
        EXPECT_EQ(out, std::string(c.out) + (written ? partly : ""));
        ASSERT_EQ(outcome.clips.size(), 1u);
        EXPECT_EQ(outcome.clips[0].verdict, Verdict::Failed);
        // Nothing was printed for the clip before its failure.
        EXPECT_EQ(outcome.clips[0].error, outcome.clips[0].message);
        EXPECT_EQ(outcome.ExitValue(true), 2);
        EXPECT_EQ(Undo(outcome), c.again);
        EXPECT_EQ(Difference(ReadFile(root_ / "a.avi"), a), "");
    }
}

}  // namespace
}  // namespace sw::undo

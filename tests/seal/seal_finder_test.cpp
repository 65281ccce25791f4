// The histories that seal a clip, found over the scenarios' trees on the
// disk and in memory; each folder looked at and each history read once
// however many clips it seals; what a history that cannot be read does;
// the path rules for both platforms' names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "seal/built_in.h"
#include "seal/seal_finder.h"
#include "seal/seal_paths.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/mhl_history.h"
#include "tests/support/scripted_file_system.h"
#include "tests/support/seal_scenarios.h"
#include "tests/support/temp_tree.h"

namespace sw::seal {
namespace {

using platform::FileError;
using testing_support::Call;
using testing_support::Fault;
using testing_support::MemoryFileSystem;
using testing_support::ScriptedFileSystem;
using testing_support::SealsText;
namespace mhl = testing_support::mhl;

// Joins each file's relative path to `under` with a slash, so `under` must come without a trailing
// one. With "/Drive", a file "ascmhl/x" lands at "/Drive/ascmhl/x".
void LayInMemory(MemoryFileSystem& memory, const std::vector<mhl::TextFile>& files, const std::string& under) {
    for (const mhl::TextFile& file : files) memory.AddFile(under + "/" + file.path, file.text);
}

// Builds a manifest entry for a clip. The size 4 agrees with the four bytes "RIFF" that the tests
// store as a clip's content, and the path is relative to the folder that holds the history.
mhl::File Listed(std::string path) {
    mhl::File file;
    file.path = std::move(path);
    file.size = 4;
    file.hashes = {{"xxh64", testing_support::kRiffXxh64}};
    return file;
}

class SealFinderTest : public testing_support::TempTree {
protected:
    // The skip comes after the base SetUp(), so the temporary tree exists by then. Skipping in
    // SetUp() keeps the test bodies from running, which lets them expect seals without asking for
    // the build's setting again.
    void SetUp() override {
        TempTree::SetUp();
        if (!SealsBuiltIn()) GTEST_SKIP() << "this build has no seal check";
    }
};

TEST_F(SealFinderTest, FindsWhatEachScenarioHoldsOnTheDiskAndInMemory) {
    // Numbers the trees case0, case1 and so on. The scenarios share one temporary folder, so
    // without a folder of its own one scenario could find the history files of another.
    std::size_t n = 0;
    for (const testing_support::SealScenario& scenario : testing_support::SealScenarios()) {
        SCOPED_TRACE(scenario.name);
        const std::string tree = "case" + std::to_string(n++);
        for (const mhl::TextFile& file : scenario.files) Touch(tree + "/" + file.path, file.text);
        platform::OsFileSystem os;
        SealFinder onDisk(os);
        // The tree's own root goes to SealsText() along with the result, because the two runs have
        // different roots but are held against the same expected text.
        EXPECT_EQ(SealsText(onDisk.Find(Path(tree + "/" + scenario.clip)), Path(tree)), scenario.expected)
            << "on the disk";

        MemoryFileSystem memory;
        LayInMemory(memory, scenario.files, "/" + tree);
        SealFinder inMemory(memory);
        EXPECT_EQ(SealsText(inMemory.Find("/" + tree + "/" + scenario.clip), "/" + tree), scenario.expected)
            << "in memory";
    }
}

// A drive's history lists 300 clips of two cards, one card has a history of
// its own: looking them all up (some twice) opens each folder's ascmhl once
// and reads each history's files once.
TEST_F(SealFinderTest, LooksAtEachFolderOnceAndReadsEachHistoryOnce) {
    MemoryFileSystem memory;
    mhl::Generation drive;
    mhl::Generation card;
    std::vector<std::string> clips;
    for (int i = 0; i < 150; ++i) {
        // Both cards get the same clip names, so only the folder tells the clips apart. 150 rounds
        // of two folders give the 300 clips.
        for (const char* folder : {"A001", "A002"}) {
            const std::string path = std::string("Day1/") + folder + "/CLIPS/c" + std::to_string(i) + ".avi";
            drive.files.push_back(Listed(path));
            clips.push_back("/Drive/" + path);
            memory.AddFile(clips.back(), "RIFF");
        }
        // The card's history names the clip from its own folder (CLIPS/c0.avi), where the drive's
        // history names the same clip as Day1/A001/CLIPS/c0.avi.
        card.files.push_back(Listed("CLIPS/c" + std::to_string(i) + ".avi"));
    }
    mhl::History driveHistory("Drive");
    // The same list goes in twice to give the drive two generations against the card's one, so the
    // generation number shows which history a seal came from.
    driveHistory.Add(drive).Add(drive);
    mhl::History cardHistory("A001");
    cardHistory.Add(card);
    LayInMemory(memory, driveHistory.Files(), "/Drive");
    LayInMemory(memory, cardHistory.Files(), "/Drive/Day1/A001");

    // The scripted file system wraps the memory and logs the calls made through it. The finder
    // must be given the wrapper, or the counts below would stay at zero.
    ScriptedFileSystem files(memory);
    SealFinder finder(files);
    std::size_t twice = 0;
    for (const std::string& clip : clips) {
        const ClipSeals seals = finder.Find(clip);
        // Clips on A001 are sealed by the card's history and the drive's, clips on A002 by the
        // drive's alone.
        ASSERT_EQ(seals.seals.size(), clip.find("/A001/") != std::string::npos ? 2u : 1u) << clip;
        // The last seal has to be the drive's, the only one with two generations. For a clip on
        // A001 this also pins the order: the nearest folder comes first, the outermost last.
        EXPECT_EQ(seals.seals.back().newestGeneration, 2u);
        // Every tenth clip is looked up again, 30 of the 300, and must give as many seals as
        // before. These repeats also count towards the totals below.
        if (++twice % 10 == 0) {
            EXPECT_EQ(finder.Find(clip).seals.size(), seals.seals.size());
        }
    }
    // The folders from the root down to each card's CLIPS, each once.
    EXPECT_EQ(files.log.Count(Call::OpenDirectory), 7u);
    // Only two of the seven folders hold an ascmhl folder to list, /Drive and /Drive/Day1/A001.
    EXPECT_EQ(files.log.Count(Call::Search), 2u);
    EXPECT_EQ(files.log.Count(Call::Open), driveHistory.Files().size() + cardHistory.Files().size());
    EXPECT_EQ(finder.HistoriesRead(), 2u);
    EXPECT_TRUE(finder.TakeUnreported().empty());
}

// A history that cannot be read seals every clip below its folder, and is
// handed over for telling once, whichever way it failed. The memory's view
// is a user's (not privileged), so that the permission cases hold as root.
TEST_F(SealFinderTest, AnUnreadableHistorySealsEveryClipBelowAndIsToldOnce) {
    mhl::History history("A001");
    mhl::Generation generation;
    generation.files = {Listed("CLIPS/a.avi")};
    history.Add(generation);
    const std::string manifest = history.ManifestName(0);
    // `spoil` runs on a fresh, intact history before the finder is made. It damages either the
    // stored files and their modes or, through the script, the calls themselves.
    struct Case {
        const char* what;
        std::function<void(MemoryFileSystem&, ScriptedFileSystem&)> spoil;
        HistoryProblem expected;
    };
    // The modes are octal. 0311 leaves the owner write and search but no read, so the folder's
    // entries cannot be listed, which comes out as NoManifest without an error code. 0200 takes
    // away reading the manifest, which comes out as CannotRead, the same kind as a failing read
    // but with another error.
    const Case cases[] = {
        {"the ascmhl folder cannot be opened",
         [](MemoryFileSystem&, ScriptedFileSystem& files) {
             files.script.Fail(Fault(Call::OpenDirectory).On("/card/A001/ascmhl").With(FileError::AccessDenied));
         },
         {HistoryProblem::Kind::CannotOpen, "", FileError::AccessDenied, 0, ""}},
        {"the ascmhl folder cannot be listed",
         [](MemoryFileSystem& memory, ScriptedFileSystem&) { memory.SetMode("/card/A001/ascmhl", 0311); },
         {HistoryProblem::Kind::NoManifest, "", FileError::None, 0, ""}},
        {"a manifest may not be read",
         [&](MemoryFileSystem& memory, ScriptedFileSystem&) { memory.SetMode("/card/A001/ascmhl/" + manifest, 0200); },
         {HistoryProblem::Kind::CannotRead, manifest, FileError::AccessDenied, 0, ""}},
        {"a manifest's read fails",
         [&](MemoryFileSystem&, ScriptedFileSystem& files) {
             files.script.Fail(Fault(Call::Read).On(manifest).With(FileError::Io));
         },
         {HistoryProblem::Kind::CannotRead, manifest, FileError::Io, 0, ""}},
        {"the chain is not XML",
         [](MemoryFileSystem& memory, ScriptedFileSystem&) {
             // Takes the place of the chain file laid before, with text that ends while both
             // elements are still open.
             memory.AddFile("/card/A001/ascmhl/ascmhl_chain.xml", std::string_view("<ascmhldirectory>\n<hashlist>"));
         },
         {HistoryProblem::Kind::NotAChain, "ascmhl_chain.xml", FileError::None, 2, ""}},
        {"a manifest's hash names no file",
         [&](MemoryFileSystem& memory, ScriptedFileSystem&) {
             std::string text = history.ManifestText(0);
             const std::size_t from = text.find("<path");
             // The 7 is the length of "</path>", so the whole element goes, closing tag included,
             // and the rest of the <hash> stays well-formed XML.
             text.erase(from, text.find("</path>") + 7 - from);
             memory.AddFile("/card/A001/ascmhl/" + manifest, text);
         },
         {HistoryProblem::Kind::NotAManifest, manifest, FileError::None, 0, "a <hash> names no file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFileSystem memory;
        LayInMemory(memory, history.Files(), "/card/A001");
        memory.AddFile("/card/A002/CLIPS/a.avi", "RIFF");
        ScriptedFileSystem files(memory);
        c.spoil(memory, files);
        SealFinder finder(files);
        // A listed clip, an unlisted one beside it and one directly in the card's folder. None of
        // them is laid in the memory: the finder answers from the name and the folders above it.
        for (const char* clip : {"/card/A001/CLIPS/a.avi", "/card/A001/CLIPS/unlisted.avi", "/card/A001/x.avi"}) {
            const ClipSeals seals = finder.Find(clip);
            ASSERT_EQ(seals.seals.size(), 1u) << clip;
            EXPECT_EQ(seals.seals[0].folder, "/card/A001");
            ASSERT_TRUE(seals.seals[0].unreadable) << clip;
            // A copy, so that the detail can be cleared for the comparison without touching the
            // finder's answer. Only the case that expects a detail has it compared.
            HistoryProblem problem = *seals.seals[0].unreadable;
            if (c.expected.detail.empty()) problem.detail.clear();  // the parser's own words
            EXPECT_EQ(problem, c.expected);
            EXPECT_TRUE(seals.seals[0].hashes.empty());
        }
        EXPECT_FALSE(finder.Find("/card/A002/CLIPS/a.avi").Sealed());
        const std::vector<UnreadableHistory> told = finder.TakeUnreported();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].folder, "/card/A001");
        EXPECT_TRUE(finder.TakeUnreported().empty());
        // The problem is remembered: a later lookup still reports the history as unreadable, but
        // does not queue it for telling a second time.
        EXPECT_TRUE(finder.Find("/card/A001/CLIPS/a.avi").seals[0].unreadable);
        EXPECT_TRUE(finder.TakeUnreported().empty());
    }
}

TEST_F(SealFinderTest, ANameThatIsNoPlainAbsoluteOneHasNoFolder) {
    MemoryFileSystem memory;
    ScriptedFileSystem files(memory);
    SealFinder finder(files);
    // In turn a relative name, an empty one, one with a parent step, one with an empty part, and
    // the root, which names no file. They are refused on the text alone, so the log must stay
    // empty.
    for (const char* name : {"a.avi", "", "/card/../a.avi", "/card//a.avi", "/"}) {
        EXPECT_EQ(finder.Find(name).lookup, SealLookup::NoFolder) << name;
    }
    EXPECT_TRUE(files.log.calls.empty());
}

// A build without the part (SLATEWRIGHT_SEALS=OFF) looks at nothing and
// says so, for the finder and the check alike.
TEST(SealsNotBuiltIn, AnswerWithoutReadingAnything) {
    MemoryFileSystem memory;
    memory.AddFile("/card/A001/ascmhl/0001_A001_2024-05-02_091400Z.mhl", std::string_view("<hashlist/>"));
    memory.AddFile("/card/A001/a.avi", std::string_view("RIFF"));
    ScriptedFileSystem files(memory);
    SealFinder finder(files);
    const ClipSeals seals = finder.Find("/card/A001/a.avi");
    // This is a plain TEST because the fixture would skip it in just the build it is for. Where
    // seals are built in, it checks only that the finder looked.
    if (SealsBuiltIn()) {
        EXPECT_EQ(seals.lookup, SealLookup::Looked);
        return;
    }
    EXPECT_EQ(seals.lookup, SealLookup::NotBuiltIn);
    EXPECT_TRUE(files.log.calls.empty());
}

TEST(SealPaths, FolderParentsAndKeysOnBothPlatforms) {
    struct Case {
        PathStyle style;
        const char* name;
        std::vector<std::string> folders;  // FolderOf, then each ParentFolder up to the root
    };
    // An empty list means that FolderOf() itself refuses the name. A backslash is an ordinary
    // character on POSIX. On Windows a drive's root keeps its separator, and a server's share
    // counts as a root, so the climb stops at \\server\share.
    const Case cases[] = {
        {PathStyle::Posix, "/Drive/Day1/a.avi", {"/Drive/Day1", "/Drive", "/"}},
        {PathStyle::Posix, "/a.avi", {"/"}},
        {PathStyle::Posix, "/Drive/back\\slash.avi", {"/Drive", "/"}},
        {PathStyle::Posix, "relative/a.avi", {}},
        {PathStyle::Windows, "C:\\Drive\\Day1\\a.avi", {"C:\\Drive\\Day1", "C:\\Drive", "C:\\"}},
        {PathStyle::Windows, "d:/Day1/a.avi", {"d:/Day1", "d:/"}},
        {PathStyle::Windows, "C:\\a.avi", {"C:\\"}},
        {PathStyle::Windows, "\\\\server\\share\\Day1\\a.avi", {"\\\\server\\share\\Day1", "\\\\server\\share"}},
        {PathStyle::Windows, "\\\\server\\share\\a.avi", {"\\\\server\\share"}},
        {PathStyle::Windows, "\\\\server\\share", {}},
        {PathStyle::Windows, "\\\\?\\C:\\a.avi", {}},
        {PathStyle::Windows, "C:a.avi", {}},
        {PathStyle::Windows, "C:\\Day1\\..\\a.avi", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> folders;
        // The climb ends when ParentFolder() has nothing above the root to give. For d:/Day1/a.avi
        // it collects d:/Day1, then d:/.
        for (std::optional<std::string> folder = FolderOf(c.name, c.style); folder;
             folder = ParentFolder(*folder, c.style)) {
            folders.push_back(*folder);
        }
        EXPECT_EQ(folders, c.folders);
    }

    // Windows folds letter case and takes either separator; POSIX compares bytes.
    const std::string windowsFolder = NameKey("C:\\Drive\\\xC3\x84pfel", PathStyle::Windows);
    // The UTF-8 bytes C3 84 and C3 A4 are Ä and ä, so folding has to reach beyond ASCII. What is
    // left below the folder is a key too, and equals the key of the relative name.
    EXPECT_EQ(KeyBelow(windowsFolder, NameKey("c:/DRIVE/\xC3\xA4PFEL\\Clips\\a.AVI", PathStyle::Windows)),
              std::optional<std::string>(NameKey("clips/A.avi", PathStyle::Windows)));
    // The root's key already ends in a separator, so the rest starts right behind it. The expected
    // text shows that folding goes to upper case.
    EXPECT_EQ(KeyBelow(NameKey("C:\\", PathStyle::Windows), NameKey("C:\\a.avi", PathStyle::Windows)),
              std::optional<std::string>("A.AVI"));
    EXPECT_EQ(KeyBelow("/Drive", "/drive/a.avi"), std::nullopt);
    // A shared prefix is not enough: "/Drive2" begins with "/Drive", but no separator follows it.
    EXPECT_EQ(KeyBelow("/Drive", "/Drive2/a.avi"), std::nullopt);
    // A folder does not lie below itself, so there is no rest to return, not even an empty one.
    EXPECT_EQ(KeyBelow("/Drive", "/Drive"), std::nullopt);
    EXPECT_EQ(KeyBelow("/", "/a.avi"), std::optional<std::string>("a.avi"));
    EXPECT_EQ(KeyBelow("/Drive", "/Drive/Day1/a.avi"), std::optional<std::string>("Day1/a.avi"));
}

}  // namespace
}  // namespace sw::seal

// The cost of finding the ASC MHL seals of 10,000 clips, as a run would
// look each up, warm and cold, against the same tree without histories.
//
//   build/seal_bench [--benchmark_repetitions=5]
//
// The tree (made once in ${TMPDIR:-/tmp}/slatewright-seal-bench, and
// again when its recipe changes): Drive/DayD/CCCC/CLIPS, 5 days of 4 cards
// of 500 clips each. With histories, each card's ascmhl folder holds two
// generations that list its 500 clips (xxh64 original, then verified) and
// the chain, and Drive's own history references every card's manifests,
// so each clip is sealed twice, once through a nested history; without,
// there is no ascmhl folder anywhere. Each run of 10,000 look-ups starts
// with a new finder, as a run does (LookUpsAlone: with one whose histories
// are read already). Cold runs first flush and drop the
// cached pages of every history file (posix_fadvise, no root needed); the
// folders' entries stay cached, as drop_pages leaves them.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "seal/seal_finder.h"
#include "tests/support/mhl_history.h"

namespace {

namespace fs = std::filesystem;
namespace mhl = sw::testing_support::mhl;

constexpr int kDays = 5;
constexpr int kCards = 4;
constexpr int kClipsPerCard = 500;
constexpr const char* kRecipe = "seal-bench 1: 5 days, 4 cards, 500 clips, 2 generations, a drive history";

struct Tree {
    std::string root;  // with or without histories
    std::vector<std::string> clips;
    std::vector<std::string> historyFiles;
};

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

Tree Make(bool histories) {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path base = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / "slatewright-seal-bench";
    const fs::path root = base / (histories ? "with" : "without");
    Tree tree;
    tree.root = root.string();
    std::string recipe;
    std::getline(std::ifstream(root / "recipe"), recipe);
    const bool made = recipe == kRecipe;
    if (!made) {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    mhl::History drive("Drive");
    mhl::Generation driveGeneration;
    driveGeneration.time = "180000";
    for (int day = 1; day <= kDays; ++day) {
        for (int card = 1; card <= kCards; ++card) {
            const std::string cardName = "A00" + std::to_string(card) + "_D" + std::to_string(day);
            const std::string cardPath = "Day" + std::to_string(day) + "/" + cardName;
            mhl::Generation first;
            mhl::Generation second;
            second.time = "101500";
            for (int clip = 0; clip < kClipsPerCard; ++clip) {
                const std::string name = "CLIPS/" + cardName + "_C" + std::to_string(1000 + clip) + ".avi";
                tree.clips.push_back(tree.root + "/Drive/" + cardPath + "/" + name);
                mhl::File file;
                file.path = name;
                file.size = 3'000'000 + static_cast<std::uint64_t>(clip);
                file.hashes = {{"xxh64", "e258fda959ea2b6e"}};
                first.files.push_back(file);
                file.hashes[0].action = "verified";
                second.files.push_back(file);
            }
            mhl::History history(cardName);
            history.Add(first).Add(second);
            if (histories) {
                for (const mhl::TextFile& file : history.Files()) {
                    const fs::path path = root / "Drive" / cardPath / file.path;
                    tree.historyFiles.push_back(path.string());
                    if (!made) Write(path, file.text);
                }
                driveGeneration.references.push_back(cardPath + "/ascmhl/" + history.ManifestName(1));
            }
            if (!made) fs::create_directories(root / "Drive" / cardPath / "CLIPS");
        }
    }
    if (histories) {
        drive.Add(driveGeneration);
        for (const mhl::TextFile& file : drive.Files()) {
            const fs::path path = root / "Drive" / file.path;
            tree.historyFiles.push_back(path.string());
            if (!made) Write(path, file.text);
        }
    }
    if (!made) Write(root / "recipe", std::string(kRecipe) + "\n");
    return tree;
}

const Tree& TreeWith(bool histories) {
    static const Tree with = Make(true);
    static const Tree without = Make(false);
    return histories ? with : without;
}

void Drop(const std::vector<std::string>& files) {
    for (const std::string& name : files) {
        const int fd = ::open(name.c_str(), O_RDONLY);
        if (fd < 0) continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

void FindSeals(benchmark::State& state, bool histories, bool cold) {
    const Tree& tree = TreeWith(histories);
    std::size_t seals = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            Drop(tree.historyFiles);
            state.ResumeTiming();
        }
        sw::platform::OsFileSystem files;
        sw::seal::SealFinder finder(files);
        seals = 0;
        for (const std::string& clip : tree.clips) seals += finder.Find(clip).seals.size();
        benchmark::DoNotOptimize(seals);
    }
    const std::size_t expected = histories ? 2 * tree.clips.size() : 0;
    if (seals != expected) state.SkipWithError("the look-ups did not find every seal");
    state.counters["clips"] = static_cast<double>(tree.clips.size());
    state.counters["histories"] = static_cast<double>(tree.historyFiles.empty() ? 0 : kDays * kCards + 1);
}

// The look-ups alone, every history already read: what each clip costs
// beyond the histories' one reading.
void LookUpsAlone(benchmark::State& state) {
    const Tree& tree = TreeWith(true);
    sw::platform::OsFileSystem files;
    sw::seal::SealFinder finder(files);
    for (const std::string& clip : tree.clips) finder.Find(clip);
    for (auto _ : state) {
        std::size_t seals = 0;
        for (const std::string& clip : tree.clips) seals += finder.Find(clip).seals.size();
        benchmark::DoNotOptimize(seals);
    }
    state.counters["clips"] = static_cast<double>(tree.clips.size());
}

BENCHMARK_CAPTURE(FindSeals, with_histories_warm, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FindSeals, with_histories_cold, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FindSeals, without_histories_warm, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FindSeals, without_histories_cold, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK(LookUpsAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

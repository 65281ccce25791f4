// What reading an undo log costs against its size: logs an editing run
// writes (records of an upgrade of a clip each, named as a deep tree names
// them), and logs made to cost the most (a record header every 16 bytes,
// each announcing half the log), from 1 to 16 MiB, read from the page cache
// as the undo reads them. The byte rate should stay flat as the log grows.
//
//   cmake --build build --target undo_log_bench && build/undo_log_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "platform/file.h"
#include "undo/undo_log.h"
#include "undo/undo_record.h"

namespace {

using namespace sw;
namespace fs = std::filesystem;

std::vector<std::uint8_t> RealLog(std::size_t size) {
    std::vector<std::uint8_t> log;
    std::vector<std::uint8_t> head(8192, 0x11);
    for (std::uint32_t n = 0; log.size() < size; ++n) {
        auto buffer = FileBuffer::Allocate(head.size());
        buffer->Load(head);
        buffer->Fill(200, 0x22, 96);
        buffer->Fill(1100, 0x33, 900);
        undo::UndoRecord record;
        record.runId = 1;
        record.sequence = n;
        record.fullName = "/footage/2026-12-22/card_07/A001C" + std::to_string(n) + "_221226_R1AB.avi";
        record.size = 4u << 20;
        undo::ProveEdit(*buffer, record.size, buffer->ChangedRanges(), record);
        const std::vector<std::uint8_t> bytes = undo::EncodeRecord(record);
        log.insert(log.end(), bytes.begin(), bytes.end());
    }
    log.resize(size);
    return log;
}

std::vector<std::uint8_t> CraftedLog(std::size_t size) {
    std::vector<std::uint8_t> log(size, 0);
    for (std::size_t at = 0; at + 16 <= size; at += 16) {
        std::memcpy(log.data() + at, undo::RECORD_MAGIC, sizeof undo::RECORD_MAGIC);
        StoreLe32(log.data() + at + 8, static_cast<std::uint32_t>(size / 2));
        StoreLe32(log.data() + at + 12, undo::RECORD_VERSION);
    }
    return log;
}

void ReadLog(benchmark::State& state, std::vector<std::uint8_t> (*make)(std::size_t)) {
    const auto size = static_cast<std::size_t>(state.range(0)) << 20;
    const fs::path path = fs::temp_directory_path() / ("sw_undo_log_bench_" + std::to_string(size) + ".log");
    {
        const std::vector<std::uint8_t> bytes = make(size);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    platform::OsFileSystem files;
    platform::OpenedFile opened = files.Open(path.string(), platform::OpenMode::ReadOnly);
    if (!opened.file) {
        state.SkipWithError("cannot open the log");
        return;
    }
    std::size_t records = 0;
    for (auto _ : state) {
        const undo::LogIndex index = undo::IndexLog(*opened.file, 0, size);
        records = index.records.size();
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["records"] = static_cast<double>(records);
    opened.file->Close();
    fs::remove(path);
}

void BM_RealLog(benchmark::State& state) { ReadLog(state, RealLog); }
void BM_CraftedLog(benchmark::State& state) { ReadLog(state, CraftedLog); }

BENCHMARK(BM_RealLog)->Arg(1)->Arg(2)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CraftedLog)->Arg(1)->Arg(2)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

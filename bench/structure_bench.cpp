// What the structure check costs per clip: the walk of a head, and the
// check of an upgrade (the head walked as read and as edited, the changed
// ranges held against the walks),
// over a typical 64 KiB head and over a full 1 MiB one with an audio chunk
// behind every frame. The edit is the tool's own pass, made once up front.
//
//   cmake --build build --target structure_bench && build/structure_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/file_buffer.h"
#include "events/event.h"
#include "scan/container_scan.h"
#include "structure/chunk_walk.h"
#include "structure/edit_check.h"
#include "tools/avi_builder.h"

namespace {

using namespace sw;
using namespace sw::avi;

struct Edit {
    std::unique_ptr<FileBuffer> buffer;  // the head as the pass left it, with its recorded changes
    std::uint64_t fileSize = 0;
    structure::EditTargets targets;
};

// An old record upgraded into the JUNK behind it, in a clip of 8 KiB frames
// cut to its first `head` bytes.
Edit MakeEdit(std::size_t head) {
    ClipLayout l;
    l.recordVersion = 5;
    l.recordSize = 800;
    l.audio = Audio::After;
    l.frames.assign(head / 8192 + 2, Join({DefaultFrame(), Bytes(8192, 0x5A)}));
    const Clip clip = BuildClip(l);

    Edit e;
    e.fileSize = clip.bytes.size();
    e.buffer = FileBuffer::Allocate(head);
    e.buffer->Load(std::span<const std::uint8_t>(clip.bytes.data(), head));
    {
        events::Quiet quiet;
        ScanContainer(*e.buffer, ScanRequest{}, quiet);
    }
    e.targets = {clip.mainHeader, clip.streamList, clip.formatChunk, clip.following, clip.formatChunk};
    const auto check = structure::CheckEdit(e.buffer->bytes(), e.buffer->ChangedRanges(), e.fileSize, e.targets);
    if (check.verdict != structure::EditVerdict::Sound) {
        std::fprintf(stderr, "structure_bench: the edit is not sound: %.*s\n", static_cast<int>(check.reason.size()),
                     check.reason.data());
        std::abort();
    }
    return e;
}

const Edit& Typical() {
    static const Edit e = MakeEdit(64 * 1024);
    return e;
}
const Edit& Full() {
    static const Edit e = MakeEdit(FILE_BUFFER_SIZE);
    return e;
}

void Walk(benchmark::State& state, const Edit& e) {
    for (auto _ : state) {
        structure::ChunkWalk walk(e.buffer->bytes(), e.fileSize);
        benchmark::DoNotOptimize(walk.chunks().size());
    }
    state.counters["chunks"] = static_cast<double>(structure::ChunkWalk(e.buffer->bytes(), e.fileSize).chunks().size());
}

// The check alone, over the ranges the buffer recorded.
void Check(benchmark::State& state, const Edit& e) {
    const std::vector<ChangedRange> changed = e.buffer->ChangedRanges();
    for (auto _ : state) {
        benchmark::DoNotOptimize(structure::CheckEdit(e.buffer->bytes(), changed, e.fileSize, e.targets));
    }
    state.counters["ranges"] = static_cast<double>(changed.size());
}

// What a write would pay: listing the buffer's changes, then the check.
void ListAndCheck(benchmark::State& state, const Edit& e) {
    for (auto _ : state) {
        const std::vector<ChangedRange> changed = e.buffer->ChangedRanges();
        benchmark::DoNotOptimize(structure::CheckEdit(e.buffer->bytes(), changed, e.fileSize, e.targets));
    }
}

BENCHMARK_CAPTURE(Walk, head_64k, Typical());
BENCHMARK_CAPTURE(Check, head_64k, Typical());
BENCHMARK_CAPTURE(ListAndCheck, head_64k, Typical());
BENCHMARK_CAPTURE(Walk, head_1m, Full());
BENCHMARK_CAPTURE(Check, head_1m, Full());
BENCHMARK_CAPTURE(ListAndCheck, head_1m, Full());

}  // namespace

BENCHMARK_MAIN();

#pragma once
// --jobs: several clips in hand at once, so that one clip's round trips to
// a slow drive wait beside another's instead of after them. The walk stays
// on the calling thread (it alone asks for the current directory); each
// clip is opened relative to its directory's handle and worked on by a
// worker with a head buffer of its own; what the run keeps and what the
// reporters are told is taken in on the calling thread, clip by clip in
// the walk's order, with the run's own events of the walk in their places,
// so that the output is what one clip at a time prints.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/file_buffer.h"
#include "driver/process_file.h"
#include "driver/run_state.h"
#include "events/event.h"

namespace sw {

class ClipPipeline {
public:
    // Up to `jobs` clips worked on at once; fewer where the buffers or the
    // threads cannot be had (with none, each clip is worked on as it is
    // added, on the calling thread, into the batch's buffer).
    ClipPipeline(Batch& batch, unsigned jobs);
    ~ClipPipeline();
    ClipPipeline(const ClipPipeline&) = delete;
    ClipPipeline& operator=(const ClipPipeline&) = delete;

    // The walk's (or the list's) next entry, prepared with WalkEvents().
    // Returns once the clips in hand leave room for another; those at the
    // front that are done are taken in first.
    void Add(ClipJob job);
    // Where the walk tells its own events: each keeps its place behind the
    // clips added before it.
    events::Sink& WalkEvents() { return walkEvents_; }
    // Waits for every clip in hand and takes in what is left. A stop
    // request lets the clips begun finish and begins no other; the last
    // clip whose output is printed says the run stopped after it (before
    // it, when the stop ended its lock wait), as the clip in hand of a run
    // of one clip at a time does, and no other clip says the run stopped.
    void Finish();

private:
    enum class State { Waiting, Working, Done, NotBegun };
    struct Slot {
        ClipJob job;
        ClipWork work;
        State state = State::Waiting;
    };
    // An entry of the output, in the walk's order.
    struct Item {
        std::unique_ptr<Slot> clip;
        std::optional<events::Event> event;
    };
    class WalkSink final : public events::Sink {
    public:
        explicit WalkSink(ClipPipeline& pipeline) : pipeline_(pipeline) {}
        void Tell(const events::Event& event) override;

    private:
        ClipPipeline& pipeline_;
    };

    void Work(FileBuffer& buffer);
    void Run(Slot& slot, FileBuffer& buffer);
    // Takes in the items at the front that are done; `last`: no clip will
    // be added, so the last clip printed is known.
    void TakeInReady(bool last);
    // Whether the clip's output is printed: after a clip whose undo log
    // stayed locked, a run of one clip at a time touches no other, so the
    // clips begun beside it print nothing unless their bytes were written.
    bool Printed(const Slot& slot, bool& afterLogLocked) const;
    bool Settled(const Slot& slot) const { return slot.state == State::Done || slot.state == State::NotBegun; }

    Batch& batch_;
    std::size_t window_;
    WalkSink walkEvents_;
    std::deque<Item> items_;  // the calling thread's alone
    std::size_t clipsInHand_ = 0;
    bool afterLogLocked_ = false;  // a clip taken in found the log locked

    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable slotDone_;
    std::deque<Slot*> waiting_;  // the clips no worker has taken yet
    // A clip's undo log stayed locked: as after a stop, no clip is begun.
    bool logStayedLocked_ = false;
    bool closing_ = false;
    std::vector<std::unique_ptr<FileBuffer>> buffers_;
    std::vector<std::thread> workers_;
};

}  // namespace sw

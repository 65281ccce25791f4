#include "driver/clip_pipeline.h"

#include <system_error>

#include "platform/interrupt.h"

namespace sw {

ClipPipeline::ClipPipeline(Batch& batch, unsigned jobs)
    // Room for as many clips done and waiting for their turn as are worked
    // on, so that one slow clip at the front does not idle the workers.
    : batch_(batch), window_(2 * static_cast<std::size_t>(jobs)), walkEvents_(*this) {
    for (unsigned i = 0; i < jobs; ++i) {
        std::unique_ptr<FileBuffer> buffer = FileBuffer::Allocate(batch.buffer.capacity());
        if (!buffer) break;
        buffers_.push_back(std::move(buffer));
    }
    try {
        for (std::unique_ptr<FileBuffer>& buffer : buffers_) {
            workers_.emplace_back([this, &buffer] { Work(*buffer); });
        }
    } catch (const std::system_error&) {
        // As many workers as the system gives; the clips wait for them.
    }
}

ClipPipeline::~ClipPipeline() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    workReady_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void ClipPipeline::WalkSink::Tell(const events::Event& event) {
    if (pipeline_.items_.empty()) {
        pipeline_.batch_.reporter.RunEvents().Tell(event);
        return;
    }
    pipeline_.items_.push_back({nullptr, event});
}

void ClipPipeline::Run(Slot& slot, FileBuffer& buffer) {
    WorkOnClip(slot.job, batch_, buffer, slot.work);
}

void ClipPipeline::Work(FileBuffer& buffer) {
    for (;;) {
        Slot* slot = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            workReady_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            slot = waiting_.front();
            waiting_.pop_front();
            // Taken in the walk's order under the lock, so the clips begun
            // before a stop request are the ones before all that are not.
            if (platform::InterruptCaught() != 0 || logStayedLocked_) {
                slot->state = State::NotBegun;
                slotDone_.notify_all();
                continue;
            }
            slot->state = State::Working;
        }
        Run(*slot, buffer);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            slot->state = State::Done;
            logStayedLocked_ = logStayedLocked_ || slot->work.entry.edit.logStayedLocked;
        }
        slotDone_.notify_all();
    }
}

void ClipPipeline::Add(ClipJob job) {
    auto slot = std::make_unique<Slot>();
    slot->job = std::move(job);
    Slot& added = *slot;
    items_.push_back({std::move(slot), std::nullopt});
    ++clipsInHand_;
    if (workers_.empty()) {
        if (platform::InterruptCaught() != 0 || logStayedLocked_) {
            added.state = State::NotBegun;
        } else {
            Run(added, batch_.buffer);
            added.state = State::Done;
            logStayedLocked_ = added.work.entry.edit.logStayedLocked;
        }
    } else {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            waiting_.push_back(&added);
        }
        workReady_.notify_one();
    }
    TakeInReady(false);
    {
        // The walk ends here, not only once that clip is taken in.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (logStayedLocked_) batch_.state.walkEnded = true;
    }
    while (clipsInHand_ >= window_) {
        Slot& front = *items_.front().clip;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            slotDone_.wait(lock, [&] { return Settled(front); });
        }
        // After a stop request the clips wait for Finish, which the walk
        // reaches after this entry.
        if (platform::InterruptCaught() != 0) break;
        TakeInReady(false);
    }
}

void ClipPipeline::TakeInReady(bool last) {
    // Once a stop request has come, which clip is printed last is known
    // only when no clip is left to begin: everything waits for Finish.
    if (!last && platform::InterruptCaught() != 0) return;
    // The last clip worked on whose output is printed.
    Slot* lastPrinted = nullptr;
    if (last) {
        bool afterLogLocked = afterLogLocked_;
        for (Item& item : items_) {
            if (item.clip && Printed(*item.clip, afterLogLocked)) lastPrinted = item.clip.get();
        }
    }
    while (!items_.empty()) {
        Item& front = items_.front();
        if (!front.clip) {
            // The walk's own events after the log stayed locked are of
            // entries a run of one clip at a time never reaches.
            if (!afterLogLocked_) batch_.reporter.RunEvents().Tell(*front.event);
            items_.pop_front();
            continue;
        }
        Slot& slot = *front.clip;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!Settled(slot)) return;
        }
        if (!Printed(slot, afterLogLocked_)) {
            items_.pop_front();
            --clipsInHand_;
            continue;
        }
        ClipEntry& entry = slot.work.entry;
        const bool stoppedWaiting = entry.edit.stoppedWaiting || entry.read.stoppedWaiting;
        if (&slot == lastPrinted && platform::InterruptCaught() != 0) {
            // The one stop line, as one clip at a time ends: before the clip
            // whose lock wait the stop ended, after the edit in hand, or,
            // after a clip that was no edit, between files.
            if (stoppedWaiting) {
                slot.work.log.Tell(events::Make(events::Message::StoppedBefore, slot.job.fullName));
                batch_.state.stopTold = true;
            } else if (entry.edited) {
                slot.work.log.Tell(events::Make(events::Message::StoppedAfter, slot.job.fullName));
                batch_.state.stopTold = true;
            }
        } else if (stoppedWaiting) {
            // Clips after it were begun, so the run did not stop before it.
            slot.work.log.Tell(events::Make(events::Message::LeftUnchanged, slot.job.fullName));
        }
        TakeInClip(slot.job, slot.work, batch_, true);
        items_.pop_front();
        --clipsInHand_;
    }
}

bool ClipPipeline::Printed(const Slot& slot, bool& afterLogLocked) const {
    if (slot.state != State::Done) return false;
    const clip::EditResult& edit = slot.work.entry.edit;
    if (afterLogLocked && !edit.changedClip) return false;
    afterLogLocked = afterLogLocked || edit.logStayedLocked;
    return true;
}

void ClipPipeline::Finish() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (const Item& item : items_) {
            if (item.clip) slotDone_.wait(lock, [&] { return Settled(*item.clip); });
        }
    }
    TakeInReady(true);
}

}  // namespace sw

#pragma once
// One clip's part of a run: the events told of it, in order, and the
// outcome they come to. It keeps what it is told, so that a clip worked on
// beside others can be told to the reporters once its turn comes; `live`
// hears each event at once, for a run that takes one clip at a time.
#include <cstddef>
#include <optional>
#include <vector>

#include "events/event.h"

namespace sw::events {

class ClipLog final : public Sink {
public:
    explicit ClipLog(Sink* live = nullptr) : live_(live) {}

    void Tell(const Event& event) override;

    const std::vector<Event>& events() const { return events_; }
    // The highest count any event gave the clip; Unchanged when none did.
    Outcome outcome() const { return outcome_; }
    // The event that decided the outcome, the first to reach its count.
    std::optional<std::size_t> decidedBy() const { return decidedBy_; }
    // Why the clip came to its outcome, in a word for scripts ("sealed"):
    // the deciding event's row's; empty where the outcome says enough.
    std::string_view Reason() const;
    // The highest exit level any event reached.
    ExitLevel level() const { return level_; }

    // The first "Could not" line and the line after it when that says what
    // became of the clip, joined by "; ", without line ends; empty when
    // there is none.
    std::string Error() const;
    // Every event's text, one after another.
    std::string Text() const;

private:
    Sink* live_;
    std::vector<Event> events_;
    Outcome outcome_ = Outcome::Unchanged;
    std::optional<std::size_t> decidedBy_;
    ExitLevel level_ = ExitLevel::Clean;
};

}  // namespace sw::events

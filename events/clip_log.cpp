/*
 * Folds each event told of a clip into a running outcome and exit level while keeping the events
 * themselves, from which the error line, reason and full text are worked out on request.
 */
#include "events/clip_log.h"

#include <algorithm>
#include <string_view>

namespace sw::events {

void ClipLog::Tell(const Event& event) {
    if (live_ != nullptr) live_->Tell(event);
    // Strictly greater: Skipped then Refused, both rank 1, stays Skipped.
    if (CountRank(event.effect.outcome) > CountRank(outcome_)) {
        outcome_ = event.effect.outcome;
        // Taken before the push below, so the size is this event's index.
        decidedBy_ = events_.size();
    }
    level_ = std::max(level_, event.effect.level);
    events_.push_back(event);
}

namespace {

// The text without its last line end.
std::string Line(const Event& event) {
    std::string text = events::Text(event);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

std::string ClipLog::Error() const {
    for (std::size_t i = 0; i < events_.size(); ++i) {
        if (!Row(events_[i].code).error) continue;
        std::string error = Line(events_[i]);
        // The line after it: the next event that says anything.
        for (std::size_t next = i + 1; next < events_.size(); ++next) {
            // Events that print nothing are passed over; the first that prints ends the search,
            // fate or not.
            if (Row(events_[next].code).format.empty()) continue;
            if (Row(events_[next].code).fate) error += "; " + Line(events_[next]);
            break;
        }
        return error;
    }
    return {};
}

std::string_view ClipLog::Reason() const {
    // Unset while every event ranks 0, even if one raised the exit level.
    return decidedBy_ ? Row(events_[*decidedBy_].code).reason : std::string_view();
}

std::string ClipLog::Text() const {
    std::string text;
    for (const Event& event : events_) AppendText(text, event);
    return text;
}

}  // namespace sw::events

/*
 * Tells a reporter a clip's kept events in order, then its end.
 */
#include "report/reporter.h"

namespace sw::report {

void Replay(Reporter& reporter, const ClipRecord& clip) {
    for (const events::Event& event : clip.log.events()) reporter.ClipEvents().Tell(event);
    reporter.EndClip(clip);
}

}  // namespace sw::report

#pragma once
// Where a run's events end up: the text on standard output, or the JSON
// Lines (--json), or the CSV export (--report --csv) with the messages on
// standard error. Every reporter is told the same events and facts, as
// values; none reads what another printed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "changes/field_changes.h"
#include "events/clip_log.h"
#include "events/event.h"
#include "events/tally.h"
#include "metaio/clip_json.h"
#include "seal/seal.h"
#include "undo/undo_restore.h"

namespace sw::report {

// One entry of a batch, once it is done with.
struct ClipRecord {
    const std::string& fullName;
    const events::ClipLog& log;
    // False for an entry that turned out to be no clip (the run's own undo
    // log): it is neither counted nor reported as one.
    bool isClip = true;
    // What the clip holds as the run left it; null where no head was read,
    // or the reporter asked for no descriptions.
    const metaio::ClipReport* description = nullptr;
    // What the structure check made of the clip's edit; none when nothing
    // was checked.
    std::optional<metaio::StructureCheckReport> structure;
    // The fields a tags file's row would be stored over; null unless the
    // reporter asked for them and the clip shows a record.
    const metaio::ClipFields* fieldsWhenStored = nullptr;
    // A dry run's changes of a clip it would write; null for any other.
    const std::vector<changes::FieldChange>* changes = nullptr;
    // The histories that seal it; null where the run did not look.
    const seal::ClipSeals* seals = nullptr;
    // The name as the run's pattern reached the clip: the pattern's
    // directory part as typed, then the path below it. Empty for an entry no
    // walk reached, which the full name then names.
    std::string_view reachedName = {};
};

class Reporter {
public:
    Reporter() : run_(*this, false), live_(*this, true) {}
    virtual ~Reporter() = default;
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    // The events of the run, outside any clip, as they happen.
    events::Sink& RunEvents() { return run_; }
    // The events of the clip in hand as they happen, for a run that takes
    // one clip at a time; a clip's events come again, all of them, with
    // its end.
    events::Sink& ClipEvents() { return live_; }

    // Whether EndClip needs each clip described.
    virtual bool WantsDescriptions() const { return false; }
    // Whether EndClip needs the fields a tags file's row is planned against.
    virtual bool WantsFieldsWhenStored() const { return false; }
    // The batch's walk is about to begin.
    virtual void BeginBatch() {}
    virtual void EndClip(const ClipRecord& clip) { (void)clip; }
    // An undo run puts back the clips of the log `logPath`; told of each
    // clip through the watcher, when it has one.
    virtual undo::UndoWatcher* BeginUndo(const std::string& logPath) {
        (void)logPath;
        return nullptr;
    }
    virtual void UndoDone(const undo::UndoOutcome& outcome) { (void)outcome; }
    // The run ended with this exit value, having counted `tally`.
    virtual void Finish(int exitValue, const events::RunTally& tally) {
        (void)exitValue;
        (void)tally;
    }

protected:
    virtual void Run(const events::Event& event) = 0;
    virtual void Live(const events::Event& event) { (void)event; }

private:
    class Side final : public events::Sink {
    public:
        Side(Reporter& reporter, bool live) : reporter_(reporter), live_(live) {}
        void Tell(const events::Event& event) override {
            if (live_) {
                reporter_.Live(event);
            } else {
                reporter_.Run(event);
            }
        }

    private:
        Reporter& reporter_;
        bool live_;
    };
    Side run_;
    Side live_;
};

// A clip whose events were kept instead of told as they came (one worked on
// beside others, told once its turn in the walk's order comes): each event
// told now, then its end, so that every reporter says what it would have
// said had the clip been the only one in hand.
void Replay(Reporter& reporter, const ClipRecord& clip);

// The tool's text: every event printed as it happens.
class TextReporter final : public Reporter {
protected:
    void Run(const events::Event& event) override { printer_.Tell(event); }
    void Live(const events::Event& event) override { printer_.Tell(event); }

private:
    events::Printer printer_;
};

// Hears nothing: a walk whose events are not for the user.
class QuietReporter : public Reporter {
protected:
    void Run(const events::Event&) override {}
};

}  // namespace sw::report

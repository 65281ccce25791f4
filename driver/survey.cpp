#include "driver/survey.h"

#include <string>
#include <utility>

#include "driver/walker.h"
#include "report/reporter.h"

namespace sw {

namespace {

// Keeps each clip's name and fields; the walk that edits says all there is
// to say about each clip.
class Survey final : public report::QuietReporter {
public:
    explicit Survey(std::string base) : base_(std::move(base)) {}
    bool WantsFieldsWhenStored() const override { return true; }
    void EndClip(const report::ClipRecord& record) override {
        if (!record.isClip) return;
        tags::Clip clip;
        clip.fullName = record.fullName;
        // The path from the start directory, for a row that gives one.
        clip.relative = clip.fullName.rfind(base_, 0) == 0 ? clip.fullName.substr(base_.size()) : clip.fullName;
        if (record.fieldsWhenStored != nullptr) clip.fields = *record.fieldsWhenStored;
        clips.push_back(std::move(clip));
    }

    std::vector<tags::Clip> clips;

private:
    std::string base_;
};

}  // namespace

std::vector<tags::Clip> SurveyClips(const Options& options, const FileList* list, FileBuffer& buffer,
                                    platform::FileSystem& files) {
    const platform::OpenedDirectory home = files.OpenDirectory(".");
    std::string base;
    if (options.startDirectory.empty() || files.EnterTypedDirectory(options.startDirectory)) {
        base = files.FullNameInCurrentDirectory("");
    }
    if (home.directory.IsOpen()) files.ChangeDirectory(home.directory);

    Survey survey(base);
    Options reading = options;
    reading.report = true;
    reading.csv = true;
    Batch batch(reading, survey, files, buffer);
    batch.fileList = list;
    WalkBatch(batch);
    if (home.directory.IsOpen()) files.ChangeDirectory(home.directory);
    return std::move(survey.clips);
}

}  // namespace sw

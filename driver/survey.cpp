#include "driver/survey.h"

#include <optional>
#include <string>
#include <utility>

#include "driver/walker.h"
#include "platform/platform.h"
#include "report/reporter.h"

namespace sw {

namespace {

// The path of `fullName` below the directory whose full name (with its
// separator) is `base`; none where it does not lie there.
std::optional<std::string> Below(const std::string& base, const std::string& fullName) {
    if (fullName.rfind(base, 0) != 0) return std::nullopt;
    return fullName.substr(base.size());
}

// Keeps each clip's name and fields; the walk that edits says all there is
// to say about each clip.
class Survey final : public report::QuietReporter {
public:
    Survey(std::string start, std::string here) : start_(std::move(start)), here_(std::move(here)) {}
    bool WantsFieldsWhenStored() const override { return true; }
    void EndClip(const report::ClipRecord& record) override {
        if (!record.isClip) return;
        tags::Clip clip;
        clip.fullName = record.fullName;
        // The path from the start directory, for a row that gives one.
        clip.relative = Below(start_, clip.fullName).value_or(clip.fullName);
        if (!record.reachedName.empty()) clip.fromHere.emplace_back(record.reachedName);
        if (!here_.empty()) {
            if (std::optional<std::string> below = Below(here_, clip.fullName)) clip.fromHere.push_back(*below);
        }
        if (record.fieldsWhenStored != nullptr) clip.fields = *record.fieldsWhenStored;
        clips.push_back(std::move(clip));
    }

    std::vector<tags::Clip> clips;

private:
    std::string start_;
    std::string here_;
};

}  // namespace

std::vector<tags::Clip> SurveyClips(const Options& options, const FileList* list, FileBuffer& buffer,
                                    platform::FileSystem& files) {
    const platform::OpenedDirectory home = files.OpenDirectory(".");
    std::string here;
    if (files.CurrentDirectory(here)) here = platform::JoinDirectoryEntry(here, "");
    std::string base;
    if (options.startDirectory.empty() || files.EnterTypedDirectory(options.startDirectory)) {
        base = files.FullNameInCurrentDirectory("");
    }
    if (home.directory.IsOpen()) files.ChangeDirectory(home.directory);

    Survey survey(base, here);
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

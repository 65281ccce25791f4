#include "driver/tags_from.h"

#include <algorithm>

#include "core/output.h"
#include "driver/clip_report.h"
#include "driver/walker.h"
#include "exthdr/codec_ext_header.h"
#include "metaio/clip_matcher.h"
#include "platform/file.h"

namespace sw {

namespace {

// Far above any list of clips a production keeps, far below what would
// strain the memory of the machine that runs the tool.
constexpr std::uint64_t MAX_TAGS_FILE = 64u << 20;

// The clips of the run as they are now, for the check.
class Survey final : public ClipWatcher {
public:
    explicit Survey(std::string base) : base_(std::move(base)) {}
    void BeginClip(const std::string& fullName) override { name_ = fullName; }
    void EndClip(FileBuffer* head) override {
        Clip clip;
        clip.fullName = name_;
        // The path from the start directory, for a row that gives one.
        clip.relative = name_.rfind(base_, 0) == 0 ? name_.substr(base_.size()) : name_;
        if (head != nullptr && head->bytesRead > 0) {
            const metaio::ClipReport report = DescribeClip(*head, name_);
            if (report.record) clip.fields = *report.record;
        }
        clips.push_back(std::move(clip));
    }

    struct Clip {
        std::string fullName;
        std::string relative;
        metaio::ClipFields fields;  // all empty without a record of this codec
    };
    std::vector<Clip> clips;

private:
    std::string base_;
    std::string name_;
};

}  // namespace

// One row's cells, as planned against the clip when the file was checked:
// a cell that equalled what the clip held then is left out, so that the
// upgrade's own values (the derived flags of an old record) are not put
// back by an export of the record as it was.
class TagsFile::RowValues final : public RecordValues {
public:
    explicit RowValues(metaio::RowPlan plan) : plan_(std::move(plan)) {}
    bool Store(FileBuffer& buffer, Offset record, RunState&) const override {
        CodecExtHeader header(buffer, record);
        return metaio::ApplyPlan(header, plan_).changed;
    }

private:
    metaio::RowPlan plan_;
};

TagsFile::TagsFile() = default;
TagsFile::~TagsFile() = default;

bool TagsFile::Load(const std::string& path, platform::FileSystem& files) {
    path_ = path;
    const platform::OpenedFile opened = files.Open(path, platform::OpenMode::ReadOnly);
    platform::FileStatus status;
    if (!opened.file || opened.file->Status(status) != platform::FileError::None ||
        status.kind != platform::FileKind::Regular) {
        if (opened.file) opened.file->Close();
        Print("Could not read tags file %s (%s)\n", path.c_str(),
              opened.error == platform::FileError::NotFound ? "file missing." : "not a readable file.");
        return false;
    }
    if (status.size > MAX_TAGS_FILE) {
        opened.file->Close();
        Print("Could not read tags file %s (larger than 64 MiB.)\n", path.c_str());
        return false;
    }
    std::string text(static_cast<std::size_t>(status.size), '\0');
    const platform::IoResult got = opened.file->ReadAt(0, text.data(), text.size());
    opened.file->Close();
    if (got.error != platform::FileError::None) {
        Print("Could not read tags file %s (read failed.)\n", path.c_str());
        return false;
    }
    text.resize(got.bytes);
    const std::vector<metaio::TableProblem> problems = metaio::ReadTagTable(text, table_);
    for (const metaio::TableProblem& problem : problems) {
        Print("%s", metaio::DescribeProblem(path, problem).c_str());
    }
    if (!problems.empty()) {
        Print("%s was not used: no clip was touched\n", path.c_str());
        return false;
    }
    return true;
}

bool TagsFile::Check(const RunOptions& options, FileBuffer& buffer, platform::FileSystem& files) {
    const platform::OpenedDirectory home = files.OpenDirectory(".");
    std::string base;
    if (options.startDirectory.empty() || files.EnterTypedDirectory(options.startDirectory)) {
        base = files.FullNameInCurrentDirectory("");
    }
    if (home.directory.IsOpen()) files.ChangeDirectory(home.directory);

    Survey survey(base);
    {
        // The walk that edits says all there is to say about each clip.
        DiscardedOutput quiet;
        const ScopedOutput scope(quiet);
        RunOptions reading = options;
        reading.report = true;
        reading.csv = true;
        reading.valuesFor = nullptr;
        RunState state;
        state.watcher = &survey;
        WalkFiles(reading, state, buffer, files);
    }
    if (home.directory.IsOpen()) files.ChangeDirectory(home.directory);

    metaio::ClipMatcher matcher;
    for (const Survey::Clip& clip : survey.clips) matcher.Add(clip.fullName, clip.relative);
    const metaio::TableMatch match = metaio::MatchTable(table_, matcher);
    std::vector<metaio::TableProblem> problems = match.problems;
    values_.clear();
    byName_.clear();
    for (std::size_t clip = 0; clip < match.rowOfClip.size(); ++clip) {
        const std::optional<std::size_t> row = match.rowOfClip[clip];
        if (!row) continue;
        metaio::RowPlan plan = metaio::PlanRow(table_.rows[*row], survey.clips[clip].fields);
        problems.insert(problems.end(), plan.problems.begin(), plan.problems.end());
        values_.push_back(std::make_unique<RowValues>(std::move(plan)));
        byName_[survey.clips[clip].fullName] = values_.back().get();
    }
    std::stable_sort(problems.begin(), problems.end(),
                     [](const metaio::TableProblem& a, const metaio::TableProblem& b) { return a.line < b.line; });
    for (const metaio::TableProblem& problem : problems) {
        Print("%s", metaio::DescribeProblem(path_, problem).c_str());
    }
    for (const metaio::TableProblem& problem : match.unmatched) {
        Print("%s", metaio::DescribeProblem(path_, problem).c_str());
    }
    unmatched_ = static_cast<unsigned>(match.unmatched.size());
    if (!problems.empty()) {
        Print("%s was not used: no clip was touched\n", path_.c_str());
        return false;
    }
    return true;
}

const RecordValues* TagsFile::ValuesFor(const std::string& fullName) const {
    const auto found = byName_.find(fullName);
    return found == byName_.end() ? nullptr : found->second;
}

}  // namespace sw

#include "driver/tags_from.h"

#include <algorithm>
#include <array>
#include <span>

#include "core/output.h"
#include "driver/clip_report.h"
#include "driver/walker.h"
#include "exthdr/codec_ext_header.h"
#include "exthdr/header_upgrade.h"
#include "metaio/clip_matcher.h"
#include "platform/file.h"
#include "scan/landmark_pass.h"

namespace sw {

namespace {

// Far above any list of clips a production keeps, far below what would
// strain the memory of the machine that runs the tool.
constexpr std::uint64_t MAX_TAGS_FILE = 64u << 20;

// The fields the run will find in the record at `at` when it stores a row:
// an old record's as its upgrade leaves them (the flags derived afresh, the
// gains of a version 3 set to 1), so that each cell is held against what it
// would replace, and a cell's value is what the record ends with.
metaio::ClipFields FieldsWhenStored(FileBuffer& head, Offset at) {
    const CodecExtHeader header(head, at);
    const std::uint32_t size = header.size();
    const std::uint32_t version = header.version();
    // A record the upgrade cannot reach takes no row's values anyway.
    if (version >= 6 || size > CURRENT_EXT_HEADER_SIZE || !head.Holds(at, size)) return metaio::ReadClipFields(header);
    std::array<std::uint8_t, CURRENT_EXT_HEADER_SIZE> bytes{};
    const std::span<const std::uint8_t> stored = head.View(at, size);
    std::copy(stored.begin(), stored.end(), bytes.begin());
    CodecExtHeader upgraded{std::span<std::uint8_t>(bytes)};
    ConvertToCurrentLayout(upgraded, size, version);
    return metaio::ReadClipFields(upgraded);
}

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
            if (const OptOffset record = ReportedRecord(*head, FindLandmarks(*head))) {
                clip.fields = FieldsWhenStored(*head, *record);
            }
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
// a cell that equalled what the clip would hold by then is left out.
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

bool TagsFile::Load(const std::string& path, platform::FileSystem& files, metaio::Charset charset) {
    path_ = path;
    charset_ = charset;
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
    text_.assign(static_cast<std::size_t>(status.size), '\0');
    const platform::IoResult got = opened.file->ReadAt(0, text_.data(), text_.size());
    opened.file->Close();
    if (got.error != platform::FileError::None) {
        Print("Could not read tags file %s (read failed.)\n", path.c_str());
        return false;
    }
    text_.resize(got.bytes);
    metaio::CsvText decoded = metaio::DecodeCsvFile(std::move(text_), charset);
    text_ = std::move(decoded.text);
    if (const auto& problem = decoded.problem) {
        Print("%s", metaio::DescribeProblem(path, {problem->line, problem->row, problem->text, problem->column}).c_str());
        Print("%s was not used: no clip was touched\n", path.c_str());
        return false;
    }
    // Read row by row, the file's own bytes the only copy of it kept: what
    // each row says is read again where it is needed.
    bool usable = true;
    if (const auto malformed = metaio::CsvProblemOf(text_)) {
        Print("%s", metaio::DescribeProblem(path, *malformed).c_str());
        usable = false;
    } else {
        metaio::TagRowReader rows(text_);
        for (const metaio::TableProblem& problem : rows.headerProblems()) {
            Print("%s", metaio::DescribeProblem(path, problem).c_str());
            usable = false;
        }
        metaio::TagRow row;
        std::vector<metaio::TableProblem> problems;
        for (bool more = true; more;) {
            more = rows.Next(row, problems) != metaio::TagRowReader::Read::End;
            for (const metaio::TableProblem& problem : problems) Print("%s", metaio::DescribeProblem(path, problem).c_str());
            usable = usable && problems.empty();
            problems.clear();
        }
    }
    if (!usable) {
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
    // Each pass over the rows takes them one at a time: the rows kept are
    // those that name a clip, one per clip.
    const auto eachRow = [this](auto use) {
        metaio::TagRowReader rows(text_);
        metaio::TagRow row;
        std::vector<metaio::TableProblem> ignored;  // told by Load
        for (metaio::TagRowReader::Read read; (read = rows.Next(row, ignored)) != metaio::TagRowReader::Read::End;) {
            if (read == metaio::TagRowReader::Read::Usable) use(row);
            ignored.clear();
        }
    };
    std::vector<std::optional<metaio::TagRow>> rowOfClip(survey.clips.size());
    {
        metaio::RowMatcher rows(matcher);
        eachRow([&](const metaio::TagRow& row) {
            const metaio::RowMatcher::Result fit = rows.Take(row);
            if (fit.fit == metaio::RowMatcher::Fit::Clip) rowOfClip[fit.clip] = row;
        });
    }
    std::vector<metaio::TableProblem> planned;
    values_.clear();
    byName_.clear();
    for (std::size_t clip = 0; clip < rowOfClip.size(); ++clip) {
        if (!rowOfClip[clip]) continue;
        metaio::RowPlan plan = metaio::PlanRow(*rowOfClip[clip], survey.clips[clip].fields, charset_);
        planned.insert(planned.end(), plan.problems.begin(), plan.problems.end());
        values_.push_back(std::make_unique<RowValues>(std::move(plan)));
        byName_[survey.clips[clip].fullName] = values_.back().get();
    }
    rowOfClip.clear();
    std::stable_sort(planned.begin(), planned.end(),
                     [](const metaio::TableProblem& a, const metaio::TableProblem& b) { return a.line < b.line; });

    // The rows' problems by line, a refused cell's among the names that fit
    // several clips and the second rows of one clip, which come up again
    // in their order as the rows are taken once more.
    bool usable = planned.empty();
    std::size_t next = 0;
    {
        metaio::RowMatcher rows(matcher);
        eachRow([&](const metaio::TagRow& row) {
            const metaio::RowMatcher::Result fit = rows.Take(row);
            if (fit.fit != metaio::RowMatcher::Fit::Problem) return;
            for (; next < planned.size() && planned[next].line < fit.problem.line; ++next) {
                Print("%s", metaio::DescribeProblem(path_, planned[next]).c_str());
            }
            Print("%s", metaio::DescribeProblem(path_, fit.problem).c_str());
            usable = false;
        });
    }
    for (; next < planned.size(); ++next) Print("%s", metaio::DescribeProblem(path_, planned[next]).c_str());
    unmatched_ = 0;
    {
        metaio::RowMatcher rows(matcher);
        eachRow([&](const metaio::TagRow& row) {
            const metaio::RowMatcher::Result fit = rows.Take(row);
            if (fit.fit != metaio::RowMatcher::Fit::Unmatched) return;
            Print("%s", metaio::DescribeProblem(path_, fit.problem).c_str());
            ++unmatched_;
        });
    }
    if (!usable) {
        Print("%s was not used: no clip was touched\n", path_.c_str());
        return false;
    }
    // The values are planned; the file's bytes are no longer needed.
    text_.clear();
    text_.shrink_to_fit();
    return true;
}

const RecordValues* TagsFile::ValuesFor(const std::string& fullName) const {
    const auto found = byName_.find(fullName);
    return found == byName_.end() ? nullptr : found->second;
}

}  // namespace sw

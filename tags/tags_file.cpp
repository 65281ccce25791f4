#include "tags/tags_file.h"

#include <algorithm>
#include <optional>

#include "metaio/clip_matcher.h"

namespace sw::tags {

namespace {

using metaio::ProblemEvent;

// Far above any list of clips a production keeps, far below what would
// strain the memory of the machine that runs the tool.
constexpr std::uint64_t MAX_TAGS_FILE = 64u << 20;

}  // namespace

TagsFile::TagsFile() = default;
TagsFile::~TagsFile() = default;

bool TagsFile::Load(const std::string& path, platform::FileSystem& files, metaio::Charset charset,
                    events::Sink& events) {
    using events::Message;
    path_ = path;
    charset_ = charset;
    const platform::OpenedFile opened = files.Open(path, platform::OpenMode::ReadOnly);
    platform::FileStatus status;
    if (!opened.file || opened.file->Status(status) != platform::FileError::None ||
        status.kind != platform::FileKind::Regular) {
        if (opened.file) opened.file->Close();
        events.Tell(events::Make(Message::TagsFileUnreadable, path,
                                 opened.error == platform::FileError::NotFound ? "file missing." : "not a readable file."));
        return false;
    }
    if (status.size > MAX_TAGS_FILE) {
        opened.file->Close();
        events.Tell(events::Make(Message::TagsFileUnreadable, path, "larger than 64 MiB."));
        return false;
    }
    text_.assign(static_cast<std::size_t>(status.size), '\0');
    const platform::IoResult got = opened.file->ReadAt(0, text_.data(), text_.size());
    opened.file->Close();
    if (got.error != platform::FileError::None) {
        events.Tell(events::Make(Message::TagsFileUnreadable, path, "read failed."));
        return false;
    }
    text_.resize(got.bytes);
    metaio::CsvText decoded = metaio::DecodeCsvFile(std::move(text_), charset);
    text_ = std::move(decoded.text);
    if (const auto& problem = decoded.problem) {
        events.Tell(ProblemEvent(path, {problem->line, problem->row, problem->text, problem->column}));
        events.Tell(events::Make(Message::TagsFileNotUsed, path));
        return false;
    }
    // Read row by row, the file's own bytes the only copy of it kept: what
    // each row says is read again where it is needed.
    bool usable = true;
    if (const auto malformed = metaio::CsvProblemOf(text_)) {
        events.Tell(ProblemEvent(path, *malformed));
        usable = false;
    } else {
        metaio::TagRowReader rows(text_);
        for (const metaio::TableProblem& problem : rows.headerProblems()) {
            events.Tell(ProblemEvent(path, problem));
            usable = false;
        }
        metaio::TagRow row;
        std::vector<metaio::TableProblem> problems;
        for (bool more = true; more;) {
            more = rows.Next(row, problems) != metaio::TagRowReader::Read::End;
            for (const metaio::TableProblem& problem : problems) events.Tell(ProblemEvent(path, problem));
            usable = usable && problems.empty();
            problems.clear();
        }
    }
    if (!usable) {
        events.Tell(events::Make(Message::TagsFileNotUsed, path));
        return false;
    }
    return true;
}

bool TagsFile::Check(const std::vector<Clip>& clips, events::Sink& events) {
    metaio::ClipMatcher matcher;
    for (const Clip& clip : clips) matcher.Add(clip.fullName, clip.relative, clip.fromHere);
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
    std::vector<std::optional<metaio::TagRow>> rowOfClip(clips.size());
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
        metaio::RowPlan plan = metaio::PlanRow(*rowOfClip[clip], clips[clip].fields, charset_);
        planned.insert(planned.end(), plan.problems.begin(), plan.problems.end());
        // As planned against the clip when the file was checked: a cell that
        // equalled what the clip held then is left out, so that the
        // upgrade's own values (the derived flags of an old record) are not
        // put back by an export of the record as it was.
        values_.push_back(std::make_unique<metaio::RowPlan>(std::move(plan)));
        byName_[clips[clip].fullName] = values_.back().get();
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
                events.Tell(ProblemEvent(path_, planned[next]));
            }
            events.Tell(ProblemEvent(path_, fit.problem));
            usable = false;
        });
    }
    for (; next < planned.size(); ++next) events.Tell(ProblemEvent(path_, planned[next]));
    unmatched_ = 0;
    {
        metaio::RowMatcher rows(matcher);
        eachRow([&](const metaio::TagRow& row) {
            const metaio::RowMatcher::Result fit = rows.Take(row);
            if (fit.fit != metaio::RowMatcher::Fit::Unmatched) return;
            events.Tell(ProblemEvent(path_, fit.problem));
            ++unmatched_;
        });
    }
    if (!usable) {
        events.Tell(events::Make(events::Message::TagsFileNotUsed, path_));
        return false;
    }
    // The values are planned; the file's bytes are no longer needed.
    text_.clear();
    text_.shrink_to_fit();
    return true;
}

const metaio::RowPlan* TagsFile::ValuesFor(const std::string& fullName) const {
    const auto found = byName_.find(fullName);
    return found == byName_.end() ? nullptr : found->second;
}

}  // namespace sw::tags

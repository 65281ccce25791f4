#include "structure/edit_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "structure/chunk_walk.h"

namespace sw::structure {

namespace {

// The record stands behind the strf chunk header and the 40-byte
// BITMAPINFOHEADER, and an edit writes at most the current layout's 896
// bytes of it.
constexpr std::uint64_t RECORD_FROM_FORMAT = 48;
constexpr std::uint64_t RECORD_REACH = 896;
// From the "hdrl" type that the main header landmark starts with: the
// avih id, and the dwWidth the landmark records.
constexpr std::uint64_t AVIH_FROM_TYPE = 4;
constexpr std::uint64_t WIDTH_FROM_TYPE = 44;
// From the "strl" type of the stream list landmark: the strh id, and the
// fields the size fix writes (rcFrame right and bottom, biWidth and biHeight).
constexpr std::uint64_t STRH_FROM_TYPE = 4;
constexpr std::uint64_t FRAME_FROM_TYPE = 64;
constexpr std::uint64_t BITMAP_FROM_TYPE = 80;

constexpr FourCC AVIH = MakeFourCC("avih");
constexpr FourCC HDRL = MakeFourCC("hdrl");
constexpr FourCC STRL = MakeFourCC("strl");
constexpr FourCC STRH = MakeFourCC("strh");
constexpr FourCC STRF = MakeFourCC("strf");

namespace reason {
constexpr std::string_view SOUND = "the edit keeps the chunk tree whole";
constexpr std::string_view NOTHING = "the edit changes nothing";
constexpr std::string_view NOT_WALKED = "the head does not walk cleanly before the edit";
constexpr std::string_view TOO_MANY = "the head holds more chunks than the check follows";
constexpr std::string_view LENGTH = "a changed range holds fewer or more bytes as read than as edited";
constexpr std::string_view OUTSIDE_HEAD = "a changed range lies outside the head";
constexpr std::string_view MAIN_HEADER = "the frame size the edit changes does not lie in the avih chunk";
constexpr std::string_view STREAM = "the frame size the edit changes does not lie in the first stream's strh and strf";
constexpr std::string_view NO_FORMAT = "the record the edit changes does not stand in a strf chunk of a stream list";
constexpr std::string_view PAST_FORMAT = "the record the edit changes runs past the end of its strf chunk";
constexpr std::string_view PAST_LIST = "the grown strf would run past the end of its list";
constexpr std::string_view NOT_BEHIND = "the chunk the upgrade takes over is not the one behind the record in its list";
constexpr std::string_view ELSEWHERE = "the edit changes bytes outside the chunks it means to change";
constexpr std::string_view MOVED = "a chunk the edit does not mean to change would move, resize or change its id";
constexpr std::string_view COUNT = "the edited head would hold other chunks than the head read";
constexpr std::string_view FOLLOWING_END = "the chunk behind the grown strf would not keep its end";
constexpr std::string_view PAST_TAKEOVER = "the upgrade changes the chunk behind the record past the part it takes over";
}  // namespace reason

// The edited head's walk error, when the head as read had none.
std::string_view EditedWalkReason(WalkError error) {
    switch (error) {
        case WalkError::None: break;
        case WalkError::NotAvi:
        case WalkError::RiffPastFile: return "the edit would damage the RIFF header";
        case WalkError::ChunkPastParent: return "the edit would leave a chunk running past the end of its list";
        case WalkError::HeaderPastParent: return "the edit would leave a list ending in bytes too few for a chunk header";
        case WalkError::ListTooSmall: return "the edit would leave a list too small to hold its type";
        case WalkError::BadId: return "the edit would leave a chunk id that is not four characters";
    }
    return reason::SOUND;
}

struct Span {
    std::uint64_t from;
    std::uint64_t to;  // past the last byte
    bool Holds(std::uint64_t at) const { return at >= from && at < to; }
};

Span Data(const Chunk& c) { return {c.DataStart(), c.End()}; }
Span Field(OptOffset at, std::uint64_t width) { return {*at, std::uint64_t{*at} + width}; }

// What the targets come to in the head as read: the bytes the edit may
// change, the strf it may grow and the chunk it may take from, and for
// each target the reason to give when a byte it writes is not allowed.
class Plan {
public:
    Plan(const ChunkWalk& walk, const EditTargets& targets) : walk_(walk), targets_(targets) {
        MainHeader();
        StreamList();
        headerFormat_ = Format(targets.headerFormat);
        lastFormat_ = Format(targets.lastFormat);
        Following();
    }

    // The first byte of [from, to) that is not allowed.
    std::optional<std::uint64_t> FirstRefused(std::uint64_t from, std::uint64_t to) const {
        while (from < to) {
            const Span* s = std::find_if(allowed_.begin(), allowed_.begin() + allowedCount_,
                                         [from](const Span& a) { return a.Holds(from); });
            if (s == allowed_.begin() + allowedCount_) return from;
            from = s->to;
        }
        return std::nullopt;
    }

    // Why a write at `at` is refused: by the target whose fields it hits.
    std::string_view ReasonFor(std::uint64_t at) const {
        if (targets_.following && Field(targets_.following, 8).Holds(at)) return followingReason_;
        for (const auto& [format, index] : {std::pair{targets_.headerFormat, headerFormat_},
                                            std::pair{targets_.lastFormat, lastFormat_}}) {
            if (!format) continue;
            const std::uint64_t f = *format;
            const std::uint64_t record = f + RECORD_FROM_FORMAT;
            if (Span{f + 4, f + 12}.Holds(at) || Span{record, record + RECORD_REACH}.Holds(at)) {
                return index ? reason::PAST_FORMAT : reason::NO_FORMAT;
            }
        }
        if (targets_.mainHeader && Field(targets_.mainHeader, 8).Holds(at)) {
            return reason::MAIN_HEADER;
        }
        if (targets_.streamList) {
            const std::uint64_t s = *targets_.streamList;
            if (Span{s + FRAME_FROM_TYPE, s + FRAME_FROM_TYPE + 4}.Holds(at) ||
                Span{s + BITMAP_FROM_TYPE, s + BITMAP_FROM_TYPE + 8}.Holds(at)) {
                return reason::STREAM;
            }
        }
        return reason::ELSEWHERE;
    }

    std::optional<std::size_t> grown() const { return grown_; }
    std::optional<std::size_t> taken() const { return taken_; }

private:
    void Allow(Span s) {
        if (allowedCount_ < allowed_.size()) allowed_[allowedCount_++] = s;
    }

    // The chunk with `id` at `at` whose parent is a list of `type` with its
    // type at `typeAt`.
    std::optional<std::size_t> ChunkIn(std::uint64_t at, FourCC id, FourCC type,
                                       std::optional<std::uint64_t> typeAt) const {
        if (at > std::numeric_limits<Offset>::max()) return std::nullopt;
        const auto i = walk_.IndexAt(static_cast<Offset>(at));
        if (!i) return std::nullopt;
        const Chunk& c = walk_.chunks()[*i];
        if (c.id != id || c.parent == NO_PARENT) return std::nullopt;
        const Chunk& list = walk_.chunks()[c.parent];
        if (list.type != type || (typeAt && list.DataStart() != *typeAt)) return std::nullopt;
        return i;
    }

    void MainHeader() {
        if (!targets_.mainHeader || *targets_.mainHeader < WIDTH_FROM_TYPE) return;
        const std::uint64_t type = *targets_.mainHeader - WIDTH_FROM_TYPE;
        if (const auto i = ChunkIn(type + AVIH_FROM_TYPE, AVIH, HDRL, type)) Allow(Data(walk_.chunks()[*i]));
    }

    void StreamList() {
        if (!targets_.streamList) return;
        const std::uint64_t type = *targets_.streamList;
        const auto i = ChunkIn(type + STRH_FROM_TYPE, STRH, STRL, type);
        if (!i) return;
        Allow(Data(walk_.chunks()[*i]));
        // The stream's bitmap size lies in the strf behind its strh.
        if (const auto f = walk_.NextSibling(*i); f && walk_.chunks()[*f].id == STRF) Allow(Data(walk_.chunks()[*f]));
    }

    // A record's strf: its size field and its data.
    std::optional<std::size_t> Format(OptOffset at) {
        if (!at) return std::nullopt;
        const auto i = ChunkIn(*at, STRF, STRL, std::nullopt);
        if (i) Allow({std::uint64_t{*at} + 4, walk_.chunks()[*i].End()});
        return i;
    }

    void Following() {
        if (!targets_.following) return;
        if (!headerFormat_) {
            followingReason_ = reason::NO_FORMAT;
            return;
        }
        const auto& chunks = walk_.chunks();
        const Chunk& format = chunks[*headerFormat_];
        const auto next = walk_.NextSibling(*headerFormat_);
        if (next && chunks[*next].at == *targets_.following) {
            grown_ = headerFormat_;
            taken_ = next;
            Allow({chunks[*next].at, chunks[*next].End()});
            return;
        }
        const Chunk& list = chunks[format.parent];
        followingReason_ = format.End() + (format.size & 1) >= list.End() ? reason::PAST_LIST : reason::NOT_BEHIND;
    }

    const ChunkWalk& walk_;
    const EditTargets& targets_;
    std::array<Span, 8> allowed_;
    std::size_t allowedCount_ = 0;
    std::optional<std::size_t> headerFormat_;
    std::optional<std::size_t> lastFormat_;
    std::optional<std::size_t> grown_;
    std::optional<std::size_t> taken_;
    std::string_view followingReason_ = reason::NOT_BEHIND;
};

bool SameKind(const Chunk& a, const Chunk& b) {
    return a.id == b.id && a.type == b.type && a.parent == b.parent && a.depth == b.depth && a.list == b.list;
}

}  // namespace

std::string_view VerdictName(EditVerdict verdict) {
    switch (verdict) {
        case EditVerdict::Sound: return "sound";
        case EditVerdict::Unchecked: return "unchecked";
        case EditVerdict::Broken: return "broken";
    }
    return "";
}

EditCheck CheckEdit(std::span<const std::uint8_t> edited, std::span<const ChangedRange> changed,
                    std::uint64_t fileSize, const EditTargets& targets) {
    bool any = false;
    for (const ChangedRange& r : changed) {
        if (r.before.size() != r.after.size()) return {EditVerdict::Broken, reason::LENGTH, r.offset};
        if (std::uint64_t{r.offset} + r.after.size() > edited.size()) {
            return {EditVerdict::Broken, reason::OUTSIDE_HEAD, r.offset};
        }
        any = any || !r.after.empty();
    }
    if (!any) return {EditVerdict::Sound, reason::NOTHING, std::nullopt};

    const ChunkWalk original(edited, changed, fileSize);
    if (!original.clean()) return {EditVerdict::Unchecked, reason::NOT_WALKED, original.errorAt()};

    // Every changed byte must lie in a chunk the edit means to change. The
    // head of the chunk an upgrade takes over is never one, unless that
    // chunk stands right behind the record's strf in the same list.
    const Plan plan(original, targets);
    std::optional<std::uint64_t> refused;
    auto refuse = [&refused](std::uint64_t at) {
        if (!refused || at < *refused) refused = at;
    };
    for (const ChangedRange& r : changed) {
        const std::uint64_t end = std::uint64_t{r.offset} + r.after.size();
        if (const auto at = plan.FirstRefused(r.offset, end)) refuse(*at);
        if (targets.following && !plan.taken()) {
            const Span head = Field(targets.following, 8);
            const std::uint64_t from = std::max<std::uint64_t>(r.offset, head.from);
            if (from < std::min(end, head.to)) refuse(from);
        }
    }
    if (refused) {
        // Past the last chunk recorded the head was not looked at.
        if (original.incomplete() && *refused >= original.chunks().back().at) {
            // Whatever lies past the table, the part it holds must still walk.
            const ChunkWalk now(edited, fileSize);
            if (!now.clean()) return {EditVerdict::Broken, EditedWalkReason(now.error()), now.errorAt()};
            return {EditVerdict::Unchecked, reason::TOO_MANY, refused};
        }
        return {EditVerdict::Broken, plan.ReasonFor(*refused), refused};
    }

    const ChunkWalk now(edited, fileSize);
    const auto o = original.chunks();
    if (!now.clean()) {
        const bool grownPast =
            now.error() == WalkError::ChunkPastParent && plan.grown() && now.errorAt() == o[*plan.grown()].at;
        return {EditVerdict::Broken, grownPast ? reason::PAST_LIST : EditedWalkReason(now.error()), now.errorAt()};
    }

    // The same chunks in the same order, but for the strf the upgrade grows
    // by d and the chunk behind it, which moves on and shrinks by d.
    const auto e = now.chunks();
    std::int64_t d = 0;
    if (plan.grown()) {
        d = std::int64_t{e.size() > *plan.grown() ? e[*plan.grown()].size : 0} - std::int64_t{o[*plan.grown()].size};
        if (d < 0) return {EditVerdict::Broken, reason::MOVED, o[*plan.grown()].at};
    }
    const std::size_t common = std::min(o.size(), e.size());
    for (std::size_t i = 0; i < common; ++i) {
        std::int64_t moved = 0, resized = 0;
        if (i == plan.grown()) resized = d;
        if (i == plan.taken()) {
            moved = d;
            resized = -d;
        }
        if (!SameKind(o[i], e[i]) || std::int64_t{e[i].at} != std::int64_t{o[i].at} + moved ||
            std::int64_t{e[i].size} != std::int64_t{o[i].size} + resized) {
            return {EditVerdict::Broken, i == plan.taken() ? reason::FOLLOWING_END : reason::MOVED, o[i].at};
        }
    }
    if (o.size() != e.size() || original.incomplete() != now.incomplete()) {
        std::optional<std::uint64_t> at;
        if (common < o.size()) at = o[common].at;
        if (common < e.size()) at = e[common].at;
        return {EditVerdict::Broken, reason::COUNT, at};
    }

    // Of the chunk it takes over, the upgrade changes only the part that
    // becomes the record's and the moved chunk head: the d bytes it moves
    // to L + d, and in any case the whole header whose new size it writes
    // there (so a growth below 8 reaches past L + 2d). A chunk too short
    // for d bytes to move inside it gets only its header moved, and the
    // filler behind that header stays as it was.
    if (plan.taken()) {
        const Chunk& taken = o[*plan.taken()];
        const auto growth = static_cast<std::uint64_t>(d);
        const bool headerOnly = 2 * growth > std::uint64_t{taken.size} + 8;
        const std::uint64_t moved = growth == 0 ? 0 : headerOnly ? 8 : std::max<std::uint64_t>(growth, 8);
        const std::uint64_t limit = std::uint64_t{taken.at} + growth + moved;
        for (const ChangedRange& r : changed) {
            const std::uint64_t from = std::max<std::uint64_t>(r.offset, limit);
            const std::uint64_t to = std::min<std::uint64_t>(std::uint64_t{r.offset} + r.after.size(), taken.End());
            if (from < to) return {EditVerdict::Broken, reason::PAST_TAKEOVER, from};
        }
    }
    return {EditVerdict::Sound, reason::SOUND, std::nullopt};
}

}  // namespace sw::structure

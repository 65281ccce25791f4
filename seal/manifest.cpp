/*
 * Turns the XML text of a manifest or a chain file into plain values in one pass. ReadXml drives a
 * handler with start, text and end events; NamespacedReader keeps the open elements as a path and
 * passes on those of its namespace, and the handler derived from it picks values by that path.
 * Attributes are taken as an element opens, text as it closes. The first problem found in the
 * content is kept while parsing goes on. A reading gets its manifest or links only after the XML,
 * the root element and the content have all passed, so a caller sees no half-read result.
 */
#include "seal/manifest.h"

#include <charconv>
#include <utility>

#include "seal/xml_reader.h"

namespace sw::seal {

namespace {

// Narrows the view without copying, so the result lives only as long as the text passed in. Text
// of blanks alone comes back empty.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The whole trimmed text must be the number: " 12 " gives 12, while "12a", "" and a value too
// large for Number give nothing. For an unsigned Number a leading minus is refused too, since
// from_chars takes none there.
template <typename Number>
std::optional<Number> NumberIn(std::string_view text) {
    text = Trimmed(text);
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The check on `end` catches trailing characters, which from_chars itself accepts by stopping
    // in front of them.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A missing attribute and an empty one look the same to the caller. The value is a view into the
// parser's attributes, so whoever keeps it copies it into a string.
std::string_view AttributeValue(std::span<const XmlAttribute> attributes, std::string_view name) {
    for (const XmlAttribute& attribute : attributes) {
        if (attribute.name == name) return attribute.value;
    }
    return {};
}

// The elements of the one namespace a document is read in, by their place
// below the root; an element of another namespace, and all below it, is
// passed over (a later version may add such).
class NamespacedReader : public XmlHandler {
public:
    explicit NamespacedReader(std::string_view space) : space_(space) {}

    void Start(std::string_view space, std::string_view name, std::span<const XmlAttribute> attributes) final {
        // The root is let in whatever its namespace, so that RootIs can refuse it later and
        // RootProblem can name it. Once inside a foreign element each start counts, even one in
        // the right namespace: a foreign <a> holding <b> takes the depth to 1, then 2, and the two
        // ends bring it back to 0.
        if (foreignDepth_ > 0 || (space != space_ && !path_.empty())) {
            ++foreignDepth_;
            return;
        }
        if (path_.empty()) {
            sawRoot_ = true;
            rootSpace_ = std::string(space);
            rootName_ = std::string(name);
        }
        path_.emplace_back(name);
        // Text is gathered afresh for each element, so what a parent held before its first child
        // is dropped. A foreign child leaves text_ alone, and the text on both sides of it is
        // joined.
        text_.clear();
        Opened(attributes);
    }

    void Text(std::string_view text) final {
        // Appended, not assigned, because one element's text may arrive in several pieces.
        if (foreignDepth_ == 0) text_ += text;
    }

    void End() final {
        if (foreignDepth_ > 0) {
            --foreignDepth_;
            return;
        }
        // Closed runs before the pop, so that At, Below, Current and TextSoFar still speak of the
        // element that is ending.
        Closed();
        path_.pop_back();
        text_.clear();
    }

    // Whether the root was the expected element, and what it was if not.
    bool RootIs(std::string_view name) const { return sawRoot_ && rootSpace_ == space_ && rootName_ == name; }
    // Meant for a root that RootIs has refused. The root's namespace is named when it has one,
    // which tells apart a <hashlist> of another namespace from the right one.
    std::string RootProblem(std::string_view wanted) const {
        if (!sawRoot_) return "it holds no element";
        std::string problem = "its root element is <" + rootName_ + ">";
        if (!rootSpace_.empty()) problem += " in " + rootSpace_;
        problem += ", not <" + std::string(wanted) + "> in " + std::string(space_);
        return problem;
    }

protected:
    virtual void Opened(std::span<const XmlAttribute> attributes) = 0;
    virtual void Closed() = 0;

    // Whether the open elements, root first, are exactly these.
    bool At(std::initializer_list<std::string_view> names) const {
        // Comparing the lengths first keeps path_[i] in range below, and makes a deeper or
        // shallower element no match.
        if (names.size() != path_.size()) return false;
        std::size_t i = 0;
        for (const std::string_view name : names) {
            if (path_[i++] != name) return false;
        }
        return true;
    }
    // Whether the open elements begin with these and hold `extra` more.
    bool Below(std::initializer_list<std::string_view> names, std::size_t extra) const {
        // With three names and `extra` 1, exactly four elements must be open; the last may have
        // any name, which Current() then gives.
        if (names.size() + extra != path_.size()) return false;
        std::size_t i = 0;
        for (const std::string_view name : names) {
            if (path_[i++] != name) return false;
        }
        return true;
    }
    const std::string& Current() const { return path_.back(); }
    const std::string& TextSoFar() const { return text_; }

    std::string problem_;

private:
    std::string_view space_;
    std::vector<std::string> path_;
    std::string text_;
    std::size_t foreignDepth_ = 0;
    bool sawRoot_ = false;
    std::string rootSpace_;
    std::string rootName_;
};

// Collects a manifest from its elements. file_ and hash_ hold the entry being read: reset when its
// element opens, filled from attributes and text, and moved into the list when it closes.
class ManifestHandler final : public NamespacedReader {
public:
    ManifestHandler() : NamespacedReader(kManifestNamespace) {}

    Manifest manifest;
    using NamespacedReader::problem_;

private:
    void Opened(std::span<const XmlAttribute> attributes) override {
        if (At({"hashlist", "hashes", "hash"})) {
            file_ = ManifestFile{};
            sawPath_ = false;
        } else if (At({"hashlist", "hashes", "hash", "path"})) {
            // The size sits on the <path> element, not on <hash>. One that is missing or no plain
            // number leaves `size` empty instead of failing the manifest.
            file_.size = NumberIn<std::uint64_t>(AttributeValue(attributes, "size"));
            file_.lastModified = std::string(AttributeValue(attributes, "lastmodificationdate"));
        } else if (Below({"hashlist", "hashes", "hash"}, 1)) {
            // A child that names no known hash format is passed over. Closed asks the same
            // question of the same name, so the two agree on which elements fill hash_ and no
            // stale hash is added.
            if (const std::optional<HashFormat> format = HashFormatNamed(Current())) {
                hash_ = RecordedHash{};
                hash_.format = *format;
                hash_.action = HashActionNamed(AttributeValue(attributes, "action"));
                hash_.hashDate = std::string(AttributeValue(attributes, "hashdate"));
            }
        }
    }

    void Closed() override {
        if (At({"hashlist", "hashes", "hash"})) {
            // Only the first problem is kept. The nameless file is still added to the list, but
            // ReadManifest drops the whole manifest once a problem is set.
            if (!sawPath_ && problem_.empty()) problem_ = "a <hash> names no file";
            manifest.files.push_back(std::move(file_));
        } else if (At({"hashlist", "hashes", "hash", "path"})) {
            // Paths are kept untrimmed, as blanks may belong to a file's name; hash values and
            // dates are trimmed. An empty <path> counts as none.
            file_.path = TextSoFar();
            sawPath_ = !file_.path.empty();
        } else if (At({"hashlist", "hashes", "hash", "previousPath"})) {
            file_.previousPath = TextSoFar();
        } else if (Below({"hashlist", "hashes", "hash"}, 1)) {
            if (HashFormatNamed(Current())) {
                hash_.value = std::string(Trimmed(TextSoFar()));
                file_.hashes.push_back(std::move(hash_));
            }
        } else if (At({"hashlist", "references", "hashlistreference", "path"})) {
            manifest.references.push_back(TextSoFar());
        } else if (At({"hashlist", "creatorinfo", "creationdate"})) {
            manifest.creationDate = std::string(Trimmed(TextSoFar()));
        } else if (At({"hashlist", "processinfo", "process"})) {
            manifest.process = std::string(Trimmed(TextSoFar()));
        } else if (At({"hashlist", "processinfo", "ignore", "pattern"})) {
            manifest.ignorePatterns.push_back(TextSoFar());
        }
    }

    ManifestFile file_;
    RecordedHash hash_;
    bool sawPath_ = false;
};

// Collects the chain's generations in document order. It expects elements without a namespace,
// which AnyNamespace sees to by passing each one on with an empty one.
class ChainHandler final : public NamespacedReader {
public:
    // The chain's own namespace is not checked: the chain only lists what
    // the folder is to hold, and the manifests say what is sealed.
    ChainHandler() : NamespacedReader({}) {}

    std::vector<ChainLink> links;
    using NamespacedReader::problem_;

private:
    void Opened(std::span<const XmlAttribute> attributes) override {
        if (At({"ascmhldirectory", "hashlist"})) {
            link_ = ChainLink{};
            const std::optional<unsigned> sequence = NumberIn<unsigned>(AttributeValue(attributes, "sequencenr"));
            // Zero stands in for a number that cannot be read, but the problem set here makes
            // ReadChain return no links, so that zero does not reach a caller.
            if (!sequence && problem_.empty()) problem_ = "a generation has no sequence number";
            link_.sequence = sequence.value_or(0);
        }
    }

    void Closed() override {
        if (At({"ascmhldirectory", "hashlist", "path"})) {
            link_.path = TextSoFar();
        } else if (At({"ascmhldirectory", "hashlist"})) {
            // The path is a child element, so whether it was given is known only when the
            // generation closes.
            if (link_.path.empty() && problem_.empty()) problem_ = "a generation names no manifest";
            links.push_back(std::move(link_));
        }
    }

    ChainLink link_;
};

// The chain is read in whatever namespace its root is in.
class AnyNamespace final : public XmlHandler {
public:
    explicit AnyNamespace(ChainHandler& inner) : inner_(inner) {}
    void Start(std::string_view, std::string_view name, std::span<const XmlAttribute> attributes) override {
        inner_.Start({}, name, attributes);
    }
    void Text(std::string_view text) override { inner_.Text(text); }
    void End() override { inner_.End(); }

private:
    ChainHandler& inner_;
};

}  // namespace

// Checks run from the outside in: XML, root, then content. `wellFormed` is set between the first
// two, so a caller can tell broken XML from sound XML that is no manifest; `line` is filled only
// for the former.
ManifestReading ReadManifest(std::string_view text) {
    ManifestReading reading;
    ManifestHandler handler;
    if (const std::optional<XmlError> error = ReadXml(text, handler)) {
        reading.line = error->line;
        reading.problem = error->message;
        return reading;
    }
    reading.wellFormed = true;
    if (!handler.RootIs("hashlist")) {
        reading.problem = handler.RootProblem("hashlist");
        return reading;
    }
    // The handler's content is looked at only after its root is accepted, as a problem inside some
    // other kind of document would mislead.
    if (!handler.problem_.empty()) {
        reading.problem = handler.problem_;
        return reading;
    }
    reading.manifest = std::move(handler.manifest);
    return reading;
}

ChainReading ReadChain(std::string_view text) {
    ChainReading reading;
    ChainHandler handler;
    AnyNamespace any(handler);
    if (const std::optional<XmlError> error = ReadXml(text, any)) {
        reading.line = error->line;
        reading.problem = error->message;
        return reading;
    }
    reading.wellFormed = true;
    if (!handler.RootIs("ascmhldirectory")) {
        // Names the root without RootProblem, whose words would speak of a namespace that is empty
        // here.
        reading.problem = "its root element is not <ascmhldirectory>";
        return reading;
    }
    if (!handler.problem_.empty()) {
        reading.problem = handler.problem_;
        return reading;
    }
    reading.links = std::move(handler.links);
    return reading;
}

}  // namespace sw::seal

// The XML seam on pugixml, Debian's libpugixml-dev, linked statically.
// pugixml keeps names as written ("prefix:name") and leaves some rules
// of well-formedness to its user, so this walk resolves the namespaces and
// refuses what XmlLite refuses (see xml_reader.h), for the two backends to
// read every document alike.
#include <pugixml.hpp>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "seal/built_in.h"
#include "seal/xml_reader.h"

namespace sw::seal {

namespace {

constexpr std::string_view kXmlSpace = "http://www.w3.org/XML/1998/namespace";

bool AllBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

std::size_t LineAt(std::string_view document, std::size_t offset) {
    offset = std::min(offset, document.size());
    return 1 + static_cast<std::size_t>(std::count(document.begin(), document.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The namespace declarations in force, innermost last; each element's own
// are dropped when it ends.
class Scopes {
public:
    void Open(const pugi::xml_node& element) {
        // The mark is the number of bindings before this element, and Close shrinks the list back
        // to it. With 2 in force and 1 declared here, the mark is 2, the list grows to 3, and
        // Close returns it to 2.
        marks_.push_back(bindings_.size());
        for (const pugi::xml_attribute& attribute : element.attributes()) {
            const std::string_view name = attribute.name();
            if (name == "xmlns") {
                bindings_.emplace_back(std::string(), attribute.value());
            } else if (name.rfind("xmlns:", 0) == 0) {
                bindings_.emplace_back(std::string(name.substr(6)), attribute.value());
            }
        }
    }
    void Close() {
        bindings_.resize(marks_.back());
        marks_.pop_back();
    }
    // The URI bound to `prefix`, or nothing when none is.
    std::optional<std::string_view> Find(std::string_view prefix) const {
        // XML binds this prefix by itself, so xml:lang needs no declaration.
        if (prefix == "xml") return kXmlSpace;
        // Searched from the innermost declaration outwards, so an inner one hides an outer one of
        // the same prefix. The view returned points into bindings_ and holds only until the next
        // Open or Close.
        for (auto binding = bindings_.rbegin(); binding != bindings_.rend(); ++binding) {
            if (binding->first == prefix) return std::string_view(binding->second);
        }
        // A name without a prefix and without a default namespace is in no namespace, which is no
        // error; an unknown prefix is.
        if (prefix.empty()) return std::string_view();
        return std::nullopt;
    }

private:
    std::vector<std::pair<std::string, std::string>> bindings_;
    std::vector<std::size_t> marks_;
};

// "p:hash" gives "p" and "hash"; "hash" gives an empty prefix and "hash". Both views point into
// the name passed in.
std::pair<std::string_view, std::string_view> Split(std::string_view qualified) {
    const std::size_t colon = qualified.find(':');
    if (colon == std::string_view::npos) return {{}, qualified};
    return {qualified.substr(0, colon), qualified.substr(colon + 1)};
}

// Turns the parsed tree into handler events. The tree must outlive the walk, since names and
// values are handed on as views into it; the document text serves only to find line numbers for
// errors.
class Walk {
public:
    Walk(XmlHandler& handler, std::string_view document) : handler_(handler), document_(document) {}

    std::optional<XmlError> Run(const pugi::xml_document& doc) {
        std::size_t roots = 0;
        // The whole top level is checked before the first event, so a second root or stray text
        // after the first root is refused with nothing handed over.
        for (const pugi::xml_node& top : doc.children()) {
            if (top.type() == pugi::node_doctype) return Error(top, "a document type is not allowed");
            if ((top.type() == pugi::node_pcdata || top.type() == pugi::node_cdata) && !AllBlank(top.value())) {
                return Error(top, "text outside the root element");
            }
            if (top.type() == pugi::node_element && ++roots > 1) return Error(top, "a second root element");
        }
        if (roots == 0) return XmlError{0, "no root element"};
        for (const pugi::xml_node& top : doc.children()) {
            if (top.type() != pugi::node_element) continue;
            if (std::optional<XmlError> error = Element(top)) return error;
        }
        return std::nullopt;
    }

private:
    // Iterative, so that a deep document cannot run the stack out.
    std::optional<XmlError> Element(const pugi::xml_node& root) {
        // Goes down to the first child, else on to the next sibling, else up. For <a><b/>x</a> the
        // events are Start a, Start b, End, Text x, End, and depth runs 1, 2, 1, 0.
        pugi::xml_node node = root;
        std::size_t depth = 0;
        for (;;) {
            bool descend = false;
            if (node.type() == pugi::node_element) {
                if (++depth > kXmlMaxDepth) return Error(node, "elements nested too deep");
                if (std::optional<XmlError> error = StartOf(node)) return error;
                descend = static_cast<bool>(node.first_child());
                // An element without children is ended here, as the way up ends only elements that
                // were descended into. Each started element thus gets exactly one End.
                if (!descend) EndOf();
            } else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
                const std::string_view text = node.value();
                if (!AllBlank(text)) handler_.Text(text);
            }
            if (descend) {
                node = node.first_child();
                continue;
            }
            // On to the next sibling, closing each element left on the way up.
            for (;;) {
                if (node.type() == pugi::node_element) --depth;
                // Tested before the sibling step, so the walk never leaves the root for its
                // neighbours at the top level.
                if (node == root) return std::nullopt;
                if (node.next_sibling()) {
                    node = node.next_sibling();
                    break;
                }
                // No sibling is left, so the parent's content is complete and it ends. The loop
                // then lowers the depth for it and looks for its own next sibling.
                node = node.parent();
                EndOf();
            }
        }
    }

    std::optional<XmlError> StartOf(const pugi::xml_node& element) {
        // Opened before any lookup, because an element's declarations already apply to its own
        // name and attributes.
        scopes_.Open(element);
        const auto [prefix, local] = Split(element.name());
        const std::optional<std::string_view> space = scopes_.Find(prefix);
        if (!space) return Error(element, "the prefix " + std::string(prefix) + " is not declared");
        // Both lists are reused from element to element, so the span given to Start holds only
        // during that call; a handler must copy what it keeps.
        attributes_.clear();
        names_.clear();
        for (const pugi::xml_attribute& attribute : element.attributes()) {
            const std::string_view name = attribute.name();
            if (std::find(names_.begin(), names_.end(), name) != names_.end()) {
                return Error(element, "the attribute " + std::string(name) + " is given twice");
            }
            // Noted before declarations are skipped, so a repeated xmlns is refused as well.
            names_.push_back(name);
            if (name == "xmlns" || name.rfind("xmlns:", 0) == 0) continue;
            const auto [attributePrefix, attributeName] = Split(name);
            // An attribute without a prefix is in no namespace, whatever the default one is, so it
            // needs no lookup.
            if (!attributePrefix.empty() && !scopes_.Find(attributePrefix)) {
                return Error(element, "the prefix " + std::string(attributePrefix) + " is not declared");
            }
            attributes_.push_back({attributeName, attribute.value()});
        }
        handler_.Start(*space, local, attributes_);
        return std::nullopt;
    }

    void EndOf() {
        // Close pairs with the Open in StartOf; a missed or extra call would leave later elements
        // with the wrong bindings.
        handler_.End();
        scopes_.Close();
    }

    XmlError Error(const pugi::xml_node& node, std::string message) const {
        const std::ptrdiff_t offset = node.offset_debug();
        return {offset >= 0 ? LineAt(document_, static_cast<std::size_t>(offset)) : 0, std::move(message)};
    }

    XmlHandler& handler_;
    std::string_view document_;
    Scopes scopes_;
    std::vector<XmlAttribute> attributes_;
    std::vector<std::string_view> names_;
};

}  // namespace

bool SealsBuiltIn() { return true; }

std::optional<XmlError> ReadXml(std::string_view document, XmlHandler& handler) {
    pugi::xml_document doc;
    // The document type is kept as a node, to be refused, never expanded;
    // as a fragment, text beside the root is kept too, to be refused.
    const unsigned options = pugi::parse_default | pugi::parse_doctype | pugi::parse_fragment;
    // load_buffer parses a copy, so the caller's text stays unchanged. The whole document is
    // parsed before the walk, so a syntax error found here comes with no events, while one the
    // walk finds may follow some. An empty document can pass as a fragment and is then refused for
    // having no root.
    const pugi::xml_parse_result result = doc.load_buffer(document.data(), document.size(), options, pugi::encoding_auto);
    if (!result) {
        const std::size_t line = result.offset >= 0 ? LineAt(document, static_cast<std::size_t>(result.offset)) : 0;
        return XmlError{line, result.description()};
    }
    return Walk(handler, document).Run(doc);
}

}  // namespace sw::seal

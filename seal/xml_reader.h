#pragma once
// The one seam to an XML parser: a document read from first to last
// element, each told to a handler with its namespace resolved. Behind it
// pugixml (Debian's static library) everywhere but Windows, and there the
// system's own XmlLite (xml_reader_xmllite.cpp says why). Both backends
// hand over the same events: whitespace-only text is dropped, CDATA and
// character references arrive as text, comments, processing instructions
// and the declaration are left out, and a document type, an undeclared
// prefix, a repeated attribute, a second root element or text beside the
// root is an error. One difference is left: an entity that is not
// defined ("&nbsp;") is an error to XmlLite and text to pugixml.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sw::seal {

// An attribute by its local name; namespace declarations are not passed on.
struct XmlAttribute {
    std::string_view name;
    std::string_view value;
};

class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    // `space` is the element's namespace URI, empty for none.
    virtual void Start(std::string_view space, std::string_view name, std::span<const XmlAttribute> attributes) = 0;
    // Character data of the element last started and not yet ended; one
    // element's text may come in several pieces.
    virtual void Text(std::string_view text) = 0;
    virtual void End() = 0;

protected:
    XmlHandler() = default;
    XmlHandler(const XmlHandler&) = default;
    XmlHandler& operator=(const XmlHandler&) = default;
};

struct XmlError {
    std::size_t line = 0;  // 1 the first; 0 when the parser gives none
    std::string message;   // the parser's own words
};

// Elements nest no deeper than this: a manifest needs six levels, and a
// document nested deeper is no manifest (the limit XmlLite sets itself).
inline constexpr std::size_t kXmlMaxDepth = 256;

// Nothing when the whole document was well-formed XML and every event was
// handed over; else why it was not (events up to there may have come).
std::optional<XmlError> ReadXml(std::string_view document, XmlHandler& handler);

}  // namespace sw::seal

// The XML seam on Windows: XmlLite, the pull parser that is part of
// Windows (since XP SP3 and Vista) and of Wine. Chosen over pugixml built
// with MinGW from Debian's source package because it takes nothing beyond
// the system: no source to fetch and build at set-up, no second copy of a
// parser to keep up to date, and it has been checked to read the tests'
// histories under Wine 8 (tests/windows/seal_check.cpp, run by the test
// script). MinGW-w64 ships its header but no import library, and the
// program stays one static file, so xmllite.dll is loaded at run time,
// from the system folder only.
#include "platform/windows_headers.h"

#include <ole2.h>
#include <shlwapi.h>
#include <xmllite.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "seal/built_in.h"
#include "seal/xml_reader.h"

namespace sw::seal {

namespace {

using CreateReader = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// Loaded once and kept for the rest of the run; null where it cannot be had.
CreateReader ReaderFactory() {
    static const CreateReader factory = [] {
        HMODULE module = ::LoadLibraryExW(L"xmllite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) {
            // A system without the search flags: by the system folder's full name.
            wchar_t folder[MAX_PATH];
            const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
            if (length == 0 || length >= MAX_PATH - 16) return CreateReader{};
            std::wstring path(folder, length);
            path += L"\\xmllite.dll";
            module = ::LoadLibraryW(path.c_str());
        }
        if (module == nullptr) return CreateReader{};
        // Through a plain function pointer, which any other converts from
        // without a warning.
        const auto found = reinterpret_cast<void (*)()>(::GetProcAddress(module, "CreateXmlReader"));
        return reinterpret_cast<CreateReader>(found);
    }();
    return factory;
}

template <typename Interface>
class Held {
public:
    Held() = default;
    ~Held() {
        if (pointer_ != nullptr) pointer_->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Interface** Out() { return &pointer_; }
    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }
    void Reset(Interface* pointer) {
        if (pointer_ != nullptr) pointer_->Release();
        pointer_ = pointer;
    }

private:
    Interface* pointer_ = nullptr;
};

std::string Utf8(const wchar_t* text, UINT length) {
    if (text == nullptr || length == 0) return {};
    const int size = static_cast<int>(length);
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, size, out.data(), bytes, nullptr, nullptr);
    return out;
}

bool AllBlank(const wchar_t* text, UINT length) {
    for (UINT i = 0; i < length; ++i) {
        const wchar_t c = text[i];
        if (c != L' ' && c != L'\t' && c != L'\n' && c != L'\r') return false;
    }
    return true;
}

std::string Message(HRESULT result) {
    // XmlLite's own codes (MX_E_*, WC_E_*, NC_E_*) have no system text.
    char text[64];
    std::snprintf(text, sizeof text, "XmlLite error 0x%08lX", static_cast<unsigned long>(result));
    return text;
}

}  // namespace

bool SealsBuiltIn() { return true; }

std::optional<XmlError> ReadXml(std::string_view document, XmlHandler& handler) {
    const CreateReader create = ReaderFactory();
    if (create == nullptr) return XmlError{0, "XmlLite (xmllite.dll) could not be loaded"};
    if (document.size() > 0xFFFFFFFFu) return XmlError{0, "the document is too large"};
    Held<IStream> stream;
    stream.Reset(::SHCreateMemStream(reinterpret_cast<const BYTE*>(document.data()), static_cast<UINT>(document.size())));
    if (stream.get() == nullptr) return XmlError{0, "out of memory"};
    Held<IXmlReader> reader;
    HRESULT result = create(__uuidof(IXmlReader), reinterpret_cast<void**>(reader.Out()), nullptr);
    if (FAILED(result) || reader.get() == nullptr) return XmlError{0, Message(result)};
    reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
    // The depth and the rules below are checked here, as pugixml's walk
    // checks them: Wine's XmlLite lets an undeclared prefix and a repeated
    // attribute through, and counts its depth limit otherwise.
    reader->SetProperty(XmlReaderProperty_MaxElementDepth, kXmlMaxDepth + 1);
    result = reader->SetInput(stream.get());
    if (FAILED(result)) return XmlError{0, Message(result)};

    const auto refuse = [&](const char* message) {
        UINT line = 0;
        reader->GetLineNumber(&line);
        return XmlError{line, message};
    };
    const auto current = [&](HRESULT (STDMETHODCALLTYPE IXmlReader::*get)(const WCHAR**, UINT*)) {
        const wchar_t* text = nullptr;
        UINT length = 0;
        return SUCCEEDED((reader.get()->*get)(&text, &length)) ? Utf8(text, length) : std::string();
    };
    std::vector<std::string> qualified;
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::vector<XmlAttribute> attributes;
    std::size_t depth = 0;
    XmlNodeType type = XmlNodeType_None;
    while ((result = reader->Read(&type)) == S_OK) {
        const wchar_t* text = nullptr;
        UINT length = 0;
        if (type == XmlNodeType_Element) {
            if (++depth > kXmlMaxDepth) return refuse("elements nested too deep");
            const bool empty = reader->IsEmptyElement() != FALSE;
            const std::string space = current(&IXmlReader::GetNamespaceUri);
            const std::string name = current(&IXmlReader::GetLocalName);
            // By the qualified name: Wine gives an undeclared prefix no prefix.
            if (space.empty() && current(&IXmlReader::GetQualifiedName).find(':') != std::string::npos) {
                return refuse("a prefix is not declared");
            }
            qualified.clear();
            names.clear();
            values.clear();
            for (HRESULT more = reader->MoveToFirstAttribute(); more == S_OK; more = reader->MoveToNextAttribute()) {
                if (reader->IsDefault() != FALSE) continue;
                std::string whole = current(&IXmlReader::GetQualifiedName);
                if (std::find(qualified.begin(), qualified.end(), whole) != qualified.end()) {
                    return refuse("an attribute is given twice");
                }
                const bool prefixed = whole.find(':') != std::string::npos;
                qualified.push_back(std::move(whole));
                const std::string uri = current(&IXmlReader::GetNamespaceUri);
                if (uri == "http://www.w3.org/2000/xmlns/") continue;
                if (uri.empty() && prefixed) return refuse("a prefix is not declared");
                names.push_back(current(&IXmlReader::GetLocalName));
                values.push_back(current(&IXmlReader::GetValue));
            }
            reader->MoveToElement();
            attributes.clear();
            for (std::size_t i = 0; i < names.size(); ++i) attributes.push_back({names[i], values[i]});
            handler.Start(space, name, attributes);
            if (empty) {
                --depth;
                handler.End();
            }
        } else if (type == XmlNodeType_EndElement) {
            --depth;
            handler.End();
        } else if (type == XmlNodeType_Text || type == XmlNodeType_CDATA) {
            if (SUCCEEDED(reader->GetValue(&text, &length)) && !AllBlank(text, length)) {
                handler.Text(Utf8(text, length));
            }
        }
    }
    if (FAILED(result)) {
        UINT line = 0;
        reader->GetLineNumber(&line);
        return XmlError{line, Message(result)};
    }
    return std::nullopt;
}

}  // namespace sw::seal

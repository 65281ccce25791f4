#include "core/output.h"

#include <cstdarg>
#include <cstddef>

namespace sw {

namespace {

class StdoutSink : public OutputSink {
public:
    void Write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
};

// Unbuffered as the C library has it, so that a problem shows at once
// beside output that goes to a file.
class StderrSink : public OutputSink {
public:
    void Write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stderr); }
};

// Null stands for standard output, so that printing works before and after
// any other static object lives.
OutputSink* current = nullptr;

// Room for every message but one that carries a long path.
constexpr std::size_t SHORT_TEXT = 512;

// Formats on the stack, or into a string where the text does not fit, and
// hands the text to `use`; a format the C library refuses gives nothing.
template <class Use>
void FormatThen(const char* format, std::va_list args, Use use) {
    std::va_list again;
    va_copy(again, args);
    char shortText[SHORT_TEXT];
    const int length = std::vsnprintf(shortText, sizeof shortText, format, args);
    if (length >= 0) {
        const auto size = static_cast<std::size_t>(length);
        if (size < sizeof shortText) {
            use(std::string_view(shortText, size));
        } else {
            std::string longText(size, '\0');
            // The terminating NUL goes into the string's own spare byte.
            std::vsnprintf(longText.data(), size + 1, format, again);
            use(std::string_view(longText));
        }
    }
    va_end(again);
}

}  // namespace

OutputSink& StandardOutput() {
    static StdoutSink sink;
    return sink;
}

OutputSink& StandardError() {
    static StderrSink sink;
    return sink;
}

OutputSink& CurrentOutput() { return current != nullptr ? *current : StandardOutput(); }

void Print(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    FormatThen(format, args, [](std::string_view text) { CurrentOutput().Write(text); });
    va_end(args);
}

std::string Formatted(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string out;
    FormatThen(format, args, [&out](std::string_view text) { out.assign(text); });
    va_end(args);
    return out;
}

ScopedOutput::ScopedOutput(OutputSink& sink) : previous_(&CurrentOutput()) { current = &sink; }

ScopedOutput::~ScopedOutput() { current = previous_; }

void CapturedOutput::Write(std::string_view text) {
    text_.append(text);
    if (forwardTo_ != nullptr) forwardTo_->Write(text);
}

}  // namespace sw

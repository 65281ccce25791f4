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
    std::va_list again;
    va_copy(again, args);
    char shortText[SHORT_TEXT];
    const int length = std::vsnprintf(shortText, sizeof shortText, format, args);
    va_end(args);
    if (length >= 0) {  // a format the C library refuses prints nothing
        const auto size = static_cast<std::size_t>(length);
        if (size < sizeof shortText) {
            CurrentOutput().Write({shortText, size});
        } else {
            std::string longText(size, '\0');
            // The terminating NUL goes into the string's own spare byte.
            std::vsnprintf(longText.data(), size + 1, format, again);
            CurrentOutput().Write(longText);
        }
    }
    va_end(again);
}

ScopedOutput::ScopedOutput(OutputSink& sink) : previous_(&CurrentOutput()) { current = &sink; }

ScopedOutput::~ScopedOutput() { current = previous_; }

void CapturedOutput::Write(std::string_view text) {
    text_.append(text);
    if (forwardTo_ != nullptr) forwardTo_->Write(text);
}

}  // namespace sw

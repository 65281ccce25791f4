#pragma once
// Everything the tool prints goes through Print, to one sink at a time:
// standard output unless a ScopedOutput has put another in its place. One
// path keeps the order of the messages whoever prints them, and lets a test
// or a later mode take the text without touching the process's stdout.
#include <cstdio>  // for the MinGW format archetype
#include <string>
#include <string_view>

// MinGW checks against the printf its runtime was set up with.
#if defined(__MINGW_PRINTF_FORMAT)
#define SW_PRINTF_LIKE(fmt, first) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, first)))
#elif defined(__GNUC__)
#define SW_PRINTF_LIKE(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define SW_PRINTF_LIKE(fmt, first)
#endif

namespace sw {

class OutputSink {
public:
    virtual ~OutputSink() = default;
    // One printed piece, exactly as formatted (NUL bytes included); pieces
    // arrive in the order they were printed.
    virtual void Write(std::string_view text) = 0;
};

// The process's standard output, through the C library's buffered stream.
OutputSink& StandardOutput();

// Standard error: only for a mode whose standard output is data for a
// program to read (a CSV export), where the messages cannot go.
OutputSink& StandardError();

// The sink that Print writes to now.
OutputSink& CurrentOutput();

// Formats as printf does and hands the text to the current sink.
void Print(const char* format, ...) SW_PRINTF_LIKE(1, 2);
// Formats as Print does, into a string: for a piece of a line.
std::string Formatted(const char* format, ...) SW_PRINTF_LIKE(1, 2);

// Puts `sink` in place for its own lifetime, then brings back the one
// before. Scopes nest; they must end in the reverse order of their start.
class ScopedOutput {
public:
    explicit ScopedOutput(OutputSink& sink);
    ~ScopedOutput();
    ScopedOutput(const ScopedOutput&) = delete;
    ScopedOutput& operator=(const ScopedOutput&) = delete;

    // The sink this scope replaced, for a sink that passes text on to it.
    OutputSink& previous() const { return *previous_; }

private:
    OutputSink* previous_;
};

// Keeps all text written to it; with `forwardTo` it also passes each piece
// on, so that what one stage printed can be kept while it still shows.
class CapturedOutput : public OutputSink {
public:
    CapturedOutput() = default;
    explicit CapturedOutput(OutputSink& forwardTo) : forwardTo_(&forwardTo) {}
    void Write(std::string_view text) override;

    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

private:
    OutputSink* forwardTo_ = nullptr;
    std::string text_;
};

class DiscardedOutput : public OutputSink {
public:
    void Write(std::string_view) override {}
};

// Captures all printing during its lifetime, in a sink of its own.
class OutputCapture {
public:
    OutputCapture() : scope_(captured_) {}
    const std::string& text() const { return captured_.text(); }

private:
    CapturedOutput captured_;
    ScopedOutput scope_;
};

}  // namespace sw

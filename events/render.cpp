/*
 * Turns an event into text by walking its row's printf-style format and filling each conversion
 * from the event's typed arguments in order. AppendText splits the format into literal stretches
 * and directives, and Convert renders each directive from the argument's held type, not from the
 * length modifier written in the format. Text returns the result as a string, while Printer::Tell
 * writes it to the current output.
 */
#include <cstddef>
#include <cstdio>
#include <string>
#include <variant>

#include "core/output.h"
#include "events/event.h"

namespace sw::events {

namespace {

// Either integer type is accepted, so an unsigned 2^64-1 comes out as -1; text counts as 0.
std::int64_t Signed(const Arg& arg) {
    if (const auto* n = std::get_if<std::int64_t>(&arg)) return *n;
    if (const auto* n = std::get_if<std::uint64_t>(&arg)) return static_cast<std::int64_t>(*n);
    return 0;
}

std::uint64_t Unsigned(const Arg& arg) {
    if (const auto* n = std::get_if<std::uint64_t>(&arg)) return *n;
    if (const auto* n = std::get_if<std::int64_t>(&arg)) return static_cast<std::uint64_t>(*n);
    return 0;
}

// The pointer borrows from `arg`, so it holds only while that argument lives unchanged.
const char* TextOf(const Arg& arg) {
    const auto* text = std::get_if<std::string>(&arg);
    return text != nullptr ? text->c_str() : "";
}

// One conversion as printf makes it: `directive` is its flags, width and
// precision, without the length modifier, which the widest type replaces.
void Convert(std::string& out, std::string directive, char conversion, const Arg* arg) {
    // Stands in when the format has more conversions than the event has arguments: numbers then
    // print as 0.
    static const Arg NONE = std::uint64_t{0};
    const Arg& value = arg != nullptr ? *arg : NONE;
    // The plain forms, the most common by far, without a second format.
    if (directive.size() == 1) {
        if (conversion == 's') {
            out += TextOf(value);
            return;
        }
        if (conversion == 'u') {
            out += std::to_string(Unsigned(value));
            return;
        }
        if (conversion == 'd' || conversion == 'i') {
            out += std::to_string(Signed(value));
            return;
        }
    }
    switch (conversion) {
        case 'd':
        case 'i':
            // "%-5" becomes "%-5lld"; the cast to long long must match that modifier, since
            // int64_t may be another type.
            directive += "lld";
            out += Formatted(directive.c_str(), static_cast<long long>(Signed(value)));
            return;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            directive += "ll";
            directive += conversion;
            out += Formatted(directive.c_str(), static_cast<unsigned long long>(Unsigned(value)));
            return;
        case 'c':
            directive += 'c';
            out += Formatted(directive.c_str(), static_cast<int>(Signed(value)));
            return;
        case 's':
            directive += 's';
            out += Formatted(directive.c_str(), TextOf(value));
            return;
        // An unknown conversion prints nothing, yet AppendText has already used up an argument for
        // it.
        default: return;
    }
}

bool IsLength(char c) { return c == 'h' || c == 'l' || c == 'z' || c == 'j' || c == 't' || c == 'L'; }

}  // namespace

void AppendText(std::string& out, const Event& event) {
    const std::string_view format = Row(event.code).format;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size();) {
        const std::size_t percent = format.find('%', i);
        out.append(format.substr(i, percent == std::string_view::npos ? std::string_view::npos : percent - i));
        if (percent == std::string_view::npos) break;
        std::size_t at = percent + 1;
        // "%%" prints one percent sign and takes no argument, so `next` stays put.
        if (at < format.size() && format[at] == '%') {
            out += '%';
            i = at + 1;
            continue;
        }
        // For "%08lX" this gathers "%08", skips the "l" and passes 'X' as the conversion.
        std::string directive = "%";
        while (at < format.size() && std::string_view("-+ #0").find(format[at]) != std::string_view::npos) {
            directive += format[at++];
        }
        while (at < format.size() && ((format[at] >= '0' && format[at] <= '9') || format[at] == '.')) {
            directive += format[at++];
        }
        while (at < format.size() && IsLength(format[at])) ++at;
        // A format that ends inside a directive drops that directive.
        if (at >= format.size()) break;
        const Arg* arg = next < event.args.size() ? &event.args[next] : nullptr;
        ++next;
        Convert(out, std::move(directive), format[at], arg);
        i = at + 1;
    }
}

std::string Text(const Event& event) {
    std::string out;
    AppendText(out, event);
    return out;
}

void Printer::Tell(const Event& event) {
    if (Row(event.code).format.empty()) return;
    // Kept per thread so its capacity is reused between events; it must be cleared first because
    // AppendText only appends.
    thread_local std::string text;
    text.clear();
    AppendText(text, event);
    CurrentOutput().Write(text);
}

Sink& DefaultPrinter() {
    static Printer printer;
    return printer;
}

}  // namespace sw::events

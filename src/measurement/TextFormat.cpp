/*
 * Formats text through a small stack buffer with a heap fallback, and writes doubles in their
 * shortest exact form.
 */
#include "measurement/TextFormat.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "measurement/ClassicLocale.h"

std::string FormatText(const char* format, ...)
{
    // Most texts are short numbers; longer ones (a serial number in a message) take a
    // second pass with the exact size.
    constexpr std::size_t kShortTextSize = 64;
    char shortBuffer[kShortTextSize];

    // Stays in scope across both formatting passes, so that they agree on the notation and the
    // length.
    ScopedClassicLocale classic;
    std::va_list args;
    va_start(args, format);
    std::va_list retry;
    // The first vsnprintf uses up args, so a second pass needs its own copy, taken beforehand.
    va_copy(retry, args);
    const int length = std::vsnprintf(shortBuffer, sizeof shortBuffer, format, args);
    va_end(args);

    std::string result;
    if (length < 0) {
        result.clear();
    } else if (static_cast<std::size_t>(length) < sizeof shortBuffer) {
        // The length leaves out the terminating zero: 63 characters still fit, 64 take the second
        // pass.
        result.assign(shortBuffer, static_cast<std::size_t>(length));
    } else {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, retry);
        result.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(retry);
    return result;
}

std::string ExactNumber(double value)
{
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char text[32];
    // The shortest form of a double needs at most 24 characters, so 32 are enough. No terminating
    // zero is written, hence the explicit end pointer.
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

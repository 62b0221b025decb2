/*
 * Reads numbers out of typed text and scales them to whole counts. ScanFloat is ScanFloatAt from
 * index 0, and both report failure through the optional flag, since 0 is also a valid entry.
 */
#include "measurement/NumberEntry.h"

#include <cmath>
#include <cstdlib>

#include "measurement/ClassicLocale.h"
#include "measurement/NumericHelpers.h"

float ScanFloatAt(const std::string& text, std::size_t start, std::size_t* end, bool* parsed)
{
    float value = 0.0f;
    std::size_t stop = start;
    if (start < text.size()) {
        // strtof takes its decimal separator from the current C locale.
        ScopedClassicLocale classic;
        const char* begin = text.c_str() + start;
        char* after = nullptr;
        value = std::strtof(begin, &after);
        stop = start + static_cast<std::size_t>(after - begin);
    }
    // strtof moves past "nan" as if it were a number, so the stop index is put back below.
    const bool found = stop != start && !std::isnan(value);
    if (!found) {
        value = 0.0f;
        stop = start;
    }
    if (end != nullptr) {
        *end = stop;
    }
    if (parsed != nullptr) {
        *parsed = found;
    }
    return value;
}

float ScanFloat(const std::string& text, bool* parsed)
{
    return ScanFloatAt(text, 0, nullptr, parsed);
}

int ScaleAndRound(float value, double factor)
{
    return RoundToInt(static_cast<double>(value) * factor);
}

// Numbers as text: printf-style formatting into a std::string, and the exact text of a
// double, always in the "C" notation.
#pragma once

#include <string>

// The format is always a literal of this program; device or operator text is passed only
// as an argument (for "%s"), never as the format itself.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The shortest text that reads back as exactly `value` ("0.1", "1e-06"); "nan"/"inf" as such.
std::string ExactNumber(double value);

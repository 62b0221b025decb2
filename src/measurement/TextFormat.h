// printf-style formatting into a std::string, always in the "C" notation.
#pragma once

#include <string>

// The format is always a literal of this program; device or operator text is passed only
// as an argument (for "%s"), never as the format itself.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

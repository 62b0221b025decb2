// Numbers typed into edit boxes and found in the unit's identity text.
#pragma once

#include <cstddef>
#include <string>

// Reads a leading decimal number into a float the way a "%f" scan does: leading white space
// is skipped and text after the number is ignored ("12abc" -> 12). Without a number (or for
// "nan", which no caller can use) *parsed becomes false and the result is 0.
float ScanFloat(const std::string& text, bool* parsed = nullptr);

// As ScanFloat, starting at text[start]; *end receives the index just after the number
// (start when nothing was read).
float ScanFloatAt(const std::string& text, std::size_t start, std::size_t* end, bool* parsed);

// value × factor in double precision, truncated toward zero and raised by one when the
// remainder exceeds 0.5 (2.55f × 10 -> 25, 2.56f × 10 -> 26, -1 × 10 -> -10). Used where an
// entry becomes a count of tenths or of milliseconds.
int ScaleAndRound(float value, double factor);

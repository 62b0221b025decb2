// Bytes written as hexadecimal pairs separated by blanks, e.g. "E4 96 D4 FE 3C".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zantrel {

// False (bytes untouched) on anything but blank-separated groups of one or two hex digits.
bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>& bytes);
// "E4 96 D4 FE 3C": upper case, one blank between bytes.
std::string FormatHexBytes(const std::vector<std::uint8_t>& bytes);

}  // namespace zantrel

/*
 * Converts between byte vectors and hex text, parsing into a local vector that replaces the
 * caller's only after the last word has passed.
 */
#include "platform/HexBytes.h"

#include <charconv>
#include <sstream>

namespace zantrel {

bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>& bytes)
{
    constexpr int kHexBase = 16;
    constexpr std::size_t kMaxDigits = 2;
    std::istringstream words(text);
    std::vector<std::uint8_t> parsed;
    std::string word;
    while (words >> word) {
        unsigned value = 0;
        const char* end = word.data() + word.size();
        const auto result = std::from_chars(word.data(), end, value, kHexBase);
        // "4G" fails because from_chars stops before the G; "004" fails on length although its
        // value would fit.
        if (word.size() > kMaxDigits || result.ec != std::errc() || result.ptr != end) {
            return false;
        }
        parsed.push_back(static_cast<std::uint8_t>(value));
    }
    // Empty or blank text arrives here too and succeeds with no bytes.
    bytes = std::move(parsed);
    return true;
}

std::string FormatHexBytes(const std::vector<std::uint8_t>& bytes)
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

}  // namespace zantrel

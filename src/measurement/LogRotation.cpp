/*
 * Decides, before a row is written, whether it belongs in a new file and which time that file is
 * named after; it also reads the size limit. Nothing is remembered here: RowBeginsNewFile and
 * NewFileStart repeat the same day test, so both must see the state of the old file before it is
 * replaced.
 */
#include "measurement/LogRotation.h"

#include <cctype>

namespace {

using Days = std::chrono::duration<std::int64_t, std::ratio<86400>>;

// The UTC day a time falls on (the system clock counts UTC without leap seconds).
Days UtcDay(std::chrono::system_clock::time_point time)
{
    // Rounds down instead of toward zero, so a time just before 1970 falls on day -1, not day 0.
    return std::chrono::floor<Days>(time.time_since_epoch());
}

constexpr std::uint64_t kLargestSize = std::uint64_t{1} << 40;  // 1 TiB

}  // namespace

bool RowBeginsNewFile(const LogRotation& rotation, const LogFileState& file,
                      std::uint64_t rowBytes, std::chrono::system_clock::time_point rowTime)
{
    if (rotation.daily && UtcDay(rowTime) > UtcDay(file.start)) return true;
    // Reaching the limit exactly is allowed: with 1000 bytes at most and 950 written, a row of 50
    // stays and one of 51 moves on. Without hasRows, a row larger than the limit would ask for a
    // new file every time.
    return rotation.maxBytes > 0 && file.hasRows && file.bytes + rowBytes > rotation.maxBytes;
}

std::chrono::system_clock::time_point NewFileStart(const LogRotation& rotation,
                                                   const LogFileState& file,
                                                   std::chrono::system_clock::time_point rowTime)
{
    if (rotation.daily && UtcDay(rowTime) > UtcDay(file.start))
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(UtcDay(rowTime)));
    return rowTime;
}

std::optional<std::uint64_t> ParseByteSize(std::string_view text)
{
    std::uint64_t unit = 1;
    if (!text.empty()) {
        switch (std::toupper(static_cast<unsigned char>(text.back()))) {
            case 'K': unit = std::uint64_t{1} << 10; break;
            case 'M': unit = std::uint64_t{1} << 20; break;
            case 'G': unit = std::uint64_t{1} << 30; break;
            default: break;
        }
        if (unit > 1) text.remove_suffix(1);
    }
    // 1 TiB has 13 digits, so longer input is refused before the sum below could overflow.
    if (text.empty() || text.size() > 13) return std::nullopt;
    std::uint64_t count = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        count = count * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Dividing the limit avoids an overflow in the product: "1024G" passes, "1025G" does not.
    if (count > kLargestSize / unit) return std::nullopt;
    return count * unit;
}

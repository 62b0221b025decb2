// When a rotating log begins a new file, what the file is named after, and the sizes the
// command line takes.
#include <gtest/gtest.h>

#include "measurement/LogRotation.h"

using namespace std::chrono;

namespace {

// 2026-12-16 00:00:00 UTC.
const system_clock::time_point kDayStart = system_clock::time_point{} + seconds(1797379200);

}  // namespace

// The limit counts the file's size with the new row added: 920 + 80 = 1000 still fits, 921 + 80 =
// 1001 begins a new file. A file without rows takes its first row at any size, since otherwise a
// row larger than the limit could never be written. That exception holds for size only: an empty
// file still gives way when the day changes.
TEST(LogRotation, RowThatBeginsANewFile)
{
    LogRotation daily;
    daily.daily = true;
    LogRotation bySize;
    bySize.maxBytes = 1000;
    LogRotation both = daily;
    both.maxBytes = 1000;
    const LogRotation none;
    // Five minutes before midnight, 500 bytes, with rows already in it.
    const LogFileState lateYesterday{kDayStart - minutes(5), 500, true};
    struct Case {
        const char* what;
        LogRotation rotation;
        LogFileState file;
        std::uint64_t rowBytes;
        system_clock::time_point rowTime;
        bool begins;
        system_clock::time_point namedAfter;  // when it begins one
    };
    // A daily file is named after the midnight of the row's own day, not the row's time or the day
    // after the old file: a row 50 hours on gives 48 hours. A file begun for its size is named
    // after the row's time. When both apply, as with 990 + 80 bytes across midnight, the day wins.
    const Case cases[] = {
        {"the last row of the day", daily, lateYesterday, 80, kDayStart - milliseconds(1), false, {}},
        {"the first row of the next day", daily, lateYesterday, 80, kDayStart, true, kDayStart},
        {"a row days later", daily, lateYesterday, 80, kDayStart + hours(50), true,
         kDayStart + hours(48)},
        {"a file without rows, the next day", daily, {kDayStart - minutes(5), 60, false}, 80,
         kDayStart + seconds(1), true, kDayStart},
        {"a row dated before the file (clock set back)", daily, {kDayStart, 500, true}, 80,
         kDayStart - hours(1), false, {}},
        {"a row that fills the file exactly", bySize, {kDayStart, 920, true}, 80,
         kDayStart + seconds(1), false, {}},
        {"a row one byte past the limit", bySize, {kDayStart, 921, true}, 80,
         kDayStart + seconds(1), true, kDayStart + seconds(1)},
        {"the first row of a file, whatever its size", bySize, {kDayStart, 60, false}, 5000,
         kDayStart + seconds(1), false, {}},
        {"size and day: the day changes first", both, {kDayStart - minutes(5), 990, true}, 80,
         kDayStart + milliseconds(250), true, kDayStart},
        {"size and day: the size in the day", both, {kDayStart, 990, true}, 80,
         kDayStart + minutes(3), true, kDayStart + minutes(3)},
        {"no rotation", none, {kDayStart - hours(30), 1u << 30, true}, 80, kDayStart, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RowBeginsNewFile(c.rotation, c.file, c.rowBytes, c.rowTime), c.begins);
        // The name is defined only for a row that begins a file, so the other cases leave
        // namedAfter empty.
        if (c.begins) {
            EXPECT_EQ(NewFileStart(c.rotation, c.file, c.rowTime), c.namedAfter);
        }
    }
}

// The suffixes K, M and G count in powers of 1024, and "500k" shows that K may be lower case. The
// largest size taken is 1024G, which is 2^40 bytes; 1025G and the plain 99999999999999 lie above
// it. The whole text must match, so a leading space, a sign, a fraction or a second suffix letter
// gives no value instead of a partly read one.
TEST(LogRotation, SizesOnTheCommandLine)
{
    struct Case {
        const char* text;
        std::optional<std::uint64_t> bytes;
    };
    const Case cases[] = {
        {"4096", 4096},
        {"500K", 500u * 1024},
        {"500k", 500u * 1024},
        {"10M", 10u * 1024 * 1024},
        {"2G", 2ull << 30},
        {"1024G", 1ull << 40},
        {"1025G", std::nullopt},
        {"99999999999999", std::nullopt},
        {"", std::nullopt},
        {"M", std::nullopt},
        {"10MB", std::nullopt},
        {"1.5M", std::nullopt},
        {"-1K", std::nullopt},
        {" 10M", std::nullopt},
        {"daily", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseByteSize(c.text), c.bytes);
    }
}

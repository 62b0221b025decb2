// When a log that runs for weeks begins a new file, how many of its files it keeps and
// whether it compresses the ones it has closed. A new file begins only between two rows, so
// a row is never split, and every file starts with the log's header.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

struct LogRotation {
    bool daily = false;          // a new file for each UTC day
    std::uint64_t maxBytes = 0;  // 0: no limit; else no file grows past it (but for its first row)
    int keep = 0;                // 0: every file stays; else the newest `keep` of the pattern
    bool compress = false;       // a closed file is replaced by its gzip
    bool Rotates() const { return daily || maxBytes > 0; }
};

// The file a row goes into, as far as the rotation decides it.
struct LogFileState {
    std::chrono::system_clock::time_point start;  // what the file is named after
    std::uint64_t bytes = 0;                      // header included
    bool hasRows = false;
};

// Whether a row of `rowBytes` dated `rowTime` begins a new file: daily, when it falls on a
// later UTC day than the file's start; by size, when it would take a file that already holds
// a row past the limit.
bool RowBeginsNewFile(const LogRotation& rotation, const LogFileState& file,
                      std::uint64_t rowBytes, std::chrono::system_clock::time_point rowTime);

// What the new file that a row dated `rowTime` begins is named after: the UTC midnight that
// began the row's day when the day changed, else the row's time.
std::chrono::system_clock::time_point NewFileStart(const LogRotation& rotation,
                                                   const LogFileState& file,
                                                   std::chrono::system_clock::time_point rowTime);

// A size as the command line gives it: a whole number of bytes, or with K, M or G (any case)
// for 1024, 1024² or 1024³ of them: "500K", "10M". None for anything else, or past 1 TiB.
std::optional<std::uint64_t> ParseByteSize(std::string_view text);

// The names of the files of a log that is split into several: the name the operator gave
// ("logs/readings.csv") is the pattern, and each file is named after the UTC time it starts
// at, "logs/readings-2026-12-16T000000Z.csv"; a second file that starts within the same
// second is "readings-2026-12-16T000000Z-2.csv", and a compressed file has ".gz" added.
// Names of the same stamp order as their times, so the newest files are found by name alone.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct LogFilePattern {
    std::string folder;     // up to and with the last '/', or empty
    std::string stem;       // "readings"
    std::string extension;  // ".csv", or empty for a name without one
};

// "logs/readings.csv" → {"logs/", "readings", ".csv"}. A leading dot does not start an
// extension (".log" is a stem), nor does a trailing one.
LogFilePattern SplitLogPattern(const std::string& path);

// The path of a file of the pattern that starts at `start` (whole seconds, UTC); `sequence`
// 1 for the first file of that second, 2, 3, ... for the next ones.
std::string LogFileNameFor(const LogFilePattern& pattern,
                           std::chrono::system_clock::time_point start, int sequence = 1);

// A file name (without its folder) that belongs to the pattern. Files order as their stamps,
// then their sequence numbers.
struct PatternFile {
    std::string name;
    std::string stamp;  // "2026-12-16T000000Z"
    int sequence = 1;
    bool compressed = false;
    bool SameFile(const PatternFile& other) const;
};
std::optional<PatternFile> MatchLogFileName(const LogFilePattern& pattern, const std::string& name);

// Of the file names in the pattern's folder, those to delete so that only the newest `keep`
// files of the pattern stay (a file counts once, compressed or not); names of other patterns
// and `current` (the name of the file being written, which counts as the newest) are never
// among them.
std::vector<std::string> LogFilesBeyondNewest(const LogFilePattern& pattern,
                                              const std::vector<std::string>& names, int keep,
                                              const std::string& current);

// Of the file names in the pattern's folder, the files of the pattern that are not
// compressed yet, `current` left out, oldest first.
std::vector<std::string> UncompressedLogFiles(const LogFilePattern& pattern,
                                              const std::vector<std::string>& names,
                                              const std::string& current);

// A table of offsets over frequency, for a cable, coupler or attenuator whose loss changes
// with frequency: points of (frequency in MHz, offset in dB) with strictly increasing
// frequencies. Between points the offset is interpolated linearly in frequency; outside the
// table the end point's offset holds.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct OffsetPoint {
    double frequencyMHz = 0.0;
    double offsetDb = 0.0;
    bool operator==(const OffsetPoint&) const = default;
};

using OffsetTable = std::vector<OffsetPoint>;

inline constexpr std::size_t kMostOffsetPoints = 80;
// An offset, fixed or in a table, lies within ± this many dB.
inline constexpr double kLargestOffsetDb = 100.0;

// Why a table cannot be taken ("frequencies must increase"), or none when it can: 1 to 80
// points, finite numbers, frequencies above zero and strictly increasing, offsets within
// ±100 dB.
std::optional<std::string> OffsetTableProblem(const OffsetTable& table);

// The offset at `frequencyMHz`; 0 for an empty table.
double OffsetAt(const OffsetTable& table, double frequencyMHz);

// A table file: CSV with the header "frequency_mhz,offset_db", one point per line; lines
// starting with '#' and blank lines are skipped. A file with any bad line is refused whole.
struct OffsetTableFile {
    OffsetTable table;
    std::string problem;  // "line 4: frequencies must increase"; empty when taken
};
OffsetTableFile ParseOffsetTableFile(const std::string& text);

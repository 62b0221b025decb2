// What a channel adds to its unit's reading before anything shows or records it: a fixed
// offset and the offset of a frequency table (each while it is on; positive for a loss in
// front of the unit, negative for a gain), then the mean of the last N readings. Their result
// is the channel's power everywhere.
#pragma once

#include <deque>
#include <string>

#include "measurement/OffsetTable.h"

inline constexpr int kMostAveragedReadings = 1024;

struct PowerCorrection {
    bool offsetOn = false;
    double offsetDb = 0.0;
    bool tableOn = false;
    OffsetTable table;
    // Where the table came from (its file's name); empty when it was given as numbers.
    std::string tableName;
    int averageCount = 1;  // 1: no averaging
    bool operator==(const PowerCorrection&) const = default;
};

// Whether a correction can be taken: a fixed offset within ±100 dB and a count of 1 to 1024
// (else OutOfRange), and a table that can be taken while it is on (else BadTable).
enum class CorrectionCheck { Good, OutOfRange, BadTable };
CorrectionCheck CheckCorrection(const PowerCorrection& correction);

// The offset in force at the unit's frequency: the fixed one while it is on, plus the
// table's while the table is on.
double TotalOffsetDb(const PowerCorrection& correction, double frequencyMHz);

// The mean of the last N readings (of those there are, until N have come), taken in linear
// power and given in dBm. With N = 1 a reading passes unchanged.
class PowerAverage {
public:
    // N from 1 to 1024 (clamped); starts again.
    void SetCount(int count);
    int Count() const { return m_count; }
    void Restart();
    // Takes a reading in dBm; gives the mean in dBm.
    double Add(double powerDbm);

private:
    int m_count = 1;
    std::deque<double> m_watts;
    double m_sum = 0.0;  // of m_watts
    int m_sinceResum = 0;
};

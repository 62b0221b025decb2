/*
 * Applies a channel's offsets and averages its readings over a sliding window. The average keeps
 * the window's values in watts beside their running sum, so a new reading costs one addition and
 * one subtraction rather than a pass over the window.
 */
#include "measurement/PowerCorrection.h"

#include <algorithm>
#include <cmath>

#include "measurement/ReadingConversion.h"

namespace {
// A running sum drifts as values come and go; it is summed afresh this often.
constexpr int kResumEvery = 4096;
}  // namespace

CorrectionCheck CheckCorrection(const PowerCorrection& correction)
{
    // Written as a negated test so that a NaN offset is refused too.
    if (!(std::fabs(correction.offsetDb) <= kLargestOffsetDb) || correction.averageCount < 1 ||
        correction.averageCount > kMostAveragedReadings)
        return CorrectionCheck::OutOfRange;
    if (correction.tableOn && OffsetTableProblem(correction.table)) return CorrectionCheck::BadTable;
    return CorrectionCheck::Good;
}

double TotalOffsetDb(const PowerCorrection& correction, double frequencyMHz)
{
    double offset = 0.0;
    if (correction.offsetOn) offset += correction.offsetDb;
    if (correction.tableOn) offset += OffsetAt(correction.table, frequencyMHz);
    return offset;
}

void PowerAverage::SetCount(int count)
{
    m_count = std::clamp(count, 1, kMostAveragedReadings);
    Restart();
}

void PowerAverage::Restart()
{
    m_watts.clear();
    m_sum = 0.0;
    m_sinceResum = 0;
}

double PowerAverage::Add(double powerDbm)
{
    // Nothing is stored here, and the reading avoids rounding through watts and back.
    if (m_count == 1) return powerDbm;
    const double watt = PowerToWatt(powerDbm);
    m_watts.push_back(watt);
    m_sum += watt;
    if (static_cast<int>(m_watts.size()) > m_count) {
        m_sum -= m_watts.front();
        m_watts.pop_front();
    }
    if (++m_sinceResum >= kResumEvery) {
        m_sum = 0.0;
        for (const double w : m_watts) m_sum += w;
        m_sinceResum = 0;
    }
    // Readings of 10 and 20 dBm are 0.01 and 0.1 W; their mean, 0.055 W, gives about 17.4 dBm, not
    // 15.
    const double mean = m_sum / static_cast<double>(m_watts.size());
    return WattToPower(mean);
}

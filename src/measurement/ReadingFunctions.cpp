/*
 * Keeps the hold, the limit verdict and the failure count up to date as Take receives each
 * reading. Changing the limits does not judge earlier readings again; the verdict stays until the
 * next reading, or until the limits go off.
 */
#include "measurement/ReadingFunctions.h"

#include <algorithm>
#include <cmath>

void ReadingFunctions::SetRelative(bool on, double referenceDbm)
{
    m_settings.relativeOn = on;
    m_settings.referenceDbm = referenceDbm;
}

bool ReadingFunctions::SetLimits(double upperDbm, double lowerDbm)
{
    // Equal limits are accepted; a NaN in either one makes the comparison false and is refused.
    if (!(upperDbm >= lowerDbm)) return false;
    m_settings.upperLimitDbm = upperDbm;
    m_settings.lowerLimitDbm = lowerDbm;
    return true;
}

void ReadingFunctions::SetLimitsOn(bool on)
{
    m_settings.limitsOn = on;
    if (!on) m_bLatestFails = false;
}

bool ReadingFunctions::SetAll(const ReadingFunctionSettings& settings)
{
    if (!(settings.upperLimitDbm >= settings.lowerLimitDbm)) return false;
    m_settings = settings;
    if (!m_settings.limitsOn) m_bLatestFails = false;
    return true;
}

bool ReadingFunctions::Fails(double value) const
{
    return value > m_settings.upperLimitDbm || value < m_settings.lowerLimitDbm;
}

void ReadingFunctions::Take(double value)
{
    // NaN and infinities leave everything as it was, including the verdict on the reading before.
    if (!std::isfinite(value)) return;
    m_minimum = m_minimum ? std::min(*m_minimum, value) : value;
    m_maximum = m_maximum ? std::max(*m_maximum, value) : value;
    m_bLatestFails = m_settings.limitsOn && Fails(value);
    if (m_bLatestFails) ++m_nFailures;
}

void ReadingFunctions::ResetHold()
{
    m_minimum.reset();
    m_maximum.reset();
}

void ReadingFunctions::ClearFailures()
{
    m_nFailures = 0;
}

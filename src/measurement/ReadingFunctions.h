// What a channel (or a calculation block) makes of the sequence of its readings: a relative
// reading against a reference, the minimum and maximum since the last reset, and upper and
// lower limits with the failing readings counted. Values are in the reading's own unit (dBm
// for a channel; dB, a ratio, rho or SWR for a calculation).
#pragma once

#include <optional>

struct ReadingFunctionSettings {
    bool relativeOn = false;
    double referenceDbm = 0.0;
    bool limitsOn = false;
    double upperLimitDbm = 50.0;
    double lowerLimitDbm = -50.0;
    bool operator==(const ReadingFunctionSettings&) const = default;
};

class ReadingFunctions {
public:
    const ReadingFunctionSettings& Settings() const { return m_settings; }
    // Relative on or off, and its reference.
    void SetRelative(bool on, double referenceDbm);
    // The limits; false (and nothing changed) when the upper one lies below the lower one.
    bool SetLimits(double upperDbm, double lowerDbm);
    void SetLimitsOn(bool on);
    // Takes every setting at once (a remembered set); false when its limits are refused.
    bool SetAll(const ReadingFunctionSettings& settings);

    // A reading: it counts for the hold, and against the limits while they are on.
    void Take(double value);
    // Nothing has been taken since the last reset (a new connection starts over too).
    void ResetHold();
    void ClearFailures();

    // The relative value of a reading: the reading minus the reference, in dB.
    double Relative(double value) const { return value - m_settings.referenceDbm; }
    std::optional<double> Minimum() const { return m_minimum; }
    std::optional<double> Maximum() const { return m_maximum; }
    // Whether the latest reading fails the limits (false while they are off).
    bool LatestFails() const { return m_bLatestFails; }
    long long Failures() const { return m_nFailures; }
    // Whether a value lies outside the limits.
    bool Fails(double value) const;

private:
    ReadingFunctionSettings m_settings;
    std::optional<double> m_minimum;
    std::optional<double> m_maximum;
    bool m_bLatestFails = false;
    long long m_nFailures = 0;
};

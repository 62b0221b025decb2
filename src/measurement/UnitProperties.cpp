#include "measurement/UnitProperties.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "measurement/NumberEntry.h"
#include "measurement/NumericHelpers.h"

namespace {

constexpr std::uint8_t kDayMask = 0x1F;
constexpr std::uint8_t kMonthMask = 0x0F;
constexpr int kYearShift = 4;
constexpr int kFirstCalibrationYear = 2007;
constexpr int kFirmwareMajorShift = 5;
constexpr std::uint8_t kFirmwareMinorMask = 0x1F;
constexpr int kLowFrequencyModel = 2;
constexpr int kLastPositiveModulation = 128;  // 128 reads +12.8 dB, 129 -12.7 dB
constexpr int kByteRange = 256;
constexpr int kHighestCalibratedFrequencyMHz = 2700;

// The numbers a calibrated unit keeps in its manufacturer text.
struct CalibrationNumbers {
    int day = 0;
    int month = 0;
    int year = 0;
    float version = 0.0f;
    int model = 0;
};

// Reads an optionally signed decimal integer at text[pos] after white space, as "%d" does.
// Out-of-range numbers saturate. Returns false (pos unchanged) when no number is there.
bool ReadInt(const std::string& text, std::size_t& pos, int& value)
{
    std::size_t start = pos;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) {
        ++start;
    }
    std::size_t digits = start;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) {
        ++digits;
    }
    if (digits >= text.size() || !std::isdigit(static_cast<unsigned char>(text[digits]))) {
        return false;
    }
    errno = 0;
    char* after = nullptr;
    const long long parsed = std::strtoll(text.c_str() + start, &after, 10);
    value = static_cast<int>(std::clamp<long long>(parsed, INT_MIN, INT_MAX));
    pos = static_cast<std::size_t>(after - text.c_str());
    return true;
}

// The text's numbers in the order day, month, year, version, model; reading stops at the
// first thing that is not the expected number, and everything after it stays 0.
CalibrationNumbers ReadCalibrationNumbers(const std::string& text)
{
    CalibrationNumbers numbers;
    std::size_t pos = 0;
    if (!ReadInt(text, pos, numbers.day) || !ReadInt(text, pos, numbers.month) ||
        !ReadInt(text, pos, numbers.year)) {
        return numbers;
    }
    bool parsed = false;
    std::size_t end = pos;
    numbers.version = ScanFloatAt(text, pos, &end, &parsed);
    if (!parsed) {
        return numbers;
    }
    pos = end;
    ReadInt(text, pos, numbers.model);
    return numbers;
}

std::uint8_t LowByte(unsigned value)
{
    return static_cast<std::uint8_t>(value & 0xFFu);
}

// P1 keeps the month in bits 0-3 and the years since 2007 in bits 4-7, in 8-bit arithmetic
// (unsigned, so that any number in the text gives a defined byte).
std::uint8_t MonthYearByte(int month, int year)
{
    const unsigned yearsSince = static_cast<unsigned>(year) - kFirstCalibrationYear;
    return LowByte(static_cast<unsigned>(month) | (yearsSince << kYearShift));
}

// Firmware byte of a version such as 1.05: major 1 in bits 5-7, minor 5 in bits 0-4.
std::uint8_t FirmwareByteOf(float version)
{
    constexpr double kMinorScale = 100.0;
    constexpr long long kMinorPerMajor = 100;
    const long long major = TruncateToInt(version);
    const long long minor = RoundToInt(version * kMinorScale) - kMinorPerMajor * major;
    const long long firmware = major * (1LL << kFirmwareMajorShift) + minor;
    return LowByte(static_cast<unsigned>(static_cast<unsigned long long>(firmware)));
}

}  // namespace

UnitProperties DecodeUnitProperties(const UnitParameterBlock& block, bool identityRead,
                                    const std::string& manufacturer)
{
    UnitProperties properties;
    UnitParameterBlock p = block;
    int day = 0;
    int month = 0;
    int year = 0;
    std::uint8_t firmware = 0;

    if (identityRead && manufacturer.find(kMakerName) == std::string::npos) {
        // The identity text is the authority; the block is only checked against it.
        const CalibrationNumbers numbers = ReadCalibrationNumbers(manufacturer);
        p[kParamCalDay] = LowByte(static_cast<unsigned>(numbers.day));
        p[kParamCalMonthYear] = MonthYearByte(numbers.month, numbers.year);
        firmware = FirmwareByteOf(numbers.version);
        if (numbers.model == kLowFrequencyModel) {
            p[kParamFlags] |= kFlagLowFrequencyCal;
        }
        properties.parameterMismatch = p[kParamCalDay] != block[kParamCalDay] ||
                                       p[kParamCalMonthYear] != block[kParamCalMonthYear] ||
                                       p[kParamFlags] != block[kParamFlags];
        day = numbers.day;
        month = numbers.month;
        year = numbers.year;
    } else {
        day = p[kParamCalDay] & kDayMask;
        month = p[kParamCalMonthYear] & kMonthMask;
        year = (p[kParamCalMonthYear] >> kYearShift) + kFirstCalibrationYear;
        firmware = p[kParamFirmware];
    }

    properties.paramHead = {p[kParamCalDay], p[kParamCalMonthYear], firmware};
    properties.calDate = {day, month, year};
    properties.firmware = {firmware >> kFirmwareMajorShift, firmware & kFirmwareMinorMask};
    properties.cableLossDb = p[kParamCableLoss] / 10.0;

    const std::uint8_t flags = p[kParamFlags];
    properties.showDbm = (flags & kFlagShowDbm) != 0;
    properties.showWatt = (flags & kFlagShowWatt) != 0;
    properties.lowFreqCal = (flags & kFlagLowFrequencyCal) != 0;

    const int base = properties.lowFreqCal ? kLowFrequencyBaseMHz : kStandardFrequencyBaseMHz;
    properties.frequencyMHz = p[kParamFreqFine] + kFrequencyCoarseStepMHz * p[kParamFreqCoarse] + base;
    properties.lowestFrequencyMHz = base;
    properties.highestFrequencyMHz = kHighestCalibratedFrequencyMHz;

    int modulationTenths = p[kParamModulation];
    if (modulationTenths > kLastPositiveModulation) {
        modulationTenths -= kByteRange;
    }
    properties.modulationDb = modulationTenths / 10.0;
    return properties;
}

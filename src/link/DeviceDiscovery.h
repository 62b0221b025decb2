// Finding the attached USB serial devices and choosing the unit to connect to.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// USB product description that marks a device as one of our meters.
inline constexpr char kMeterDescription[] = "Corvane Power Meter";

struct DeviceEntry {
    std::string m_strSerialNumber;
    std::string m_strDescription;
};

// Whether a listed device is one of our meters.
inline bool IsMeter(const DeviceEntry& entry)
{
    return entry.m_strDescription == kMeterDescription;
}

// Lists the attached devices in the driver's order. On failure of an entry query the
// entries filled so far are still returned (with 'count' entries in all).
bool EnumerateDevices(int& count, std::vector<DeviceEntry>& entries);

// Shown rows of the choice: serial number and description.
using UnitChooser = std::function<std::optional<int>(const std::vector<std::string>& rows)>;

// The array index of the unit to connect to, or none when no entry is a meter. chooseRow is
// asked only when two or more meters are attached; it returns the chosen row, or none when
// the choice was cancelled, which keeps the first meter.
std::optional<int> SelectUnit(const std::vector<DeviceEntry>& entries,
                              const UnitChooser& chooseRow);

// The array index of the meter with this serial number (exact, whole string), or none.
std::optional<int> SelectUnitBySerial(const std::vector<DeviceEntry>& entries,
                                      const std::string& serialNumber);

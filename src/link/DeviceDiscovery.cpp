/*
 * Reads the driver's device list and picks the unit to connect to. EnumerateDevices fills the
 * array that both select functions search. Their result is a position in that same array, so it
 * has no meaning for a list read later.
 */
#include "link/DeviceDiscovery.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/D2xx.h"

namespace {

// More devices than this on one machine means the count is nonsense; refuse to size a list
// from it.
constexpr DWORD kMostDevices = 1024;

// The driver takes the index by value in its pointer argument, so nothing is dereferenced there.
// On failure the caller's text stays as it was.
bool QueryText(int index, DWORD which, std::string& text)
{
    std::array<char, FT_LIST_TEXT_SIZE> buffer{};
    void* indexArgument = reinterpret_cast<void*>(static_cast<std::uintptr_t>(index));
    if (FT_ListDevices(indexArgument, buffer.data(), FT_LIST_BY_INDEX | which) != FT_OK) {
        return false;
    }
    text.assign(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
    return true;
}

}  // namespace

bool EnumerateDevices(int& count, std::vector<DeviceEntry>& entries)
{
    entries.clear();
    count = 0;
    DWORD listed = 0;
    if (FT_ListDevices(&listed, nullptr, FT_LIST_NUMBER_ONLY) != FT_OK || listed > kMostDevices) {
        return false;
    }
    count = static_cast<int>(listed);
    // Sized before the queries, so a failure leaves later entries empty: if the second of 3 fails,
    // count is still 3 and the third has no texts, which IsMeter rejects.
    entries.resize(listed);
    for (int i = 0; i < count; ++i) {
        DeviceEntry& entry = entries[static_cast<std::size_t>(i)];
        if (!QueryText(i, FT_OPEN_BY_SERIAL_NUMBER, entry.m_strSerialNumber) ||
            !QueryText(i, FT_OPEN_BY_DESCRIPTION, entry.m_strDescription)) {
            return false;
        }
    }
    return true;
}

std::optional<int> SelectUnit(const std::vector<DeviceEntry>& entries, const UnitChooser& chooseRow)
{
    // Translates a shown row back to an array index: with meters at entries 1 and 3, row 1 means
    // entry 3.
    std::vector<int> meterIndices;
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DeviceEntry& entry = entries[i];
        if (IsMeter(entry)) {
            meterIndices.push_back(static_cast<int>(i));
            rows.push_back(entry.m_strSerialNumber + " - " + entry.m_strDescription);
        }
    }
    if (meterIndices.empty()) {
        return std::nullopt;
    }
    int choice = meterIndices.front();
    // An empty chooser must not be called, since std::function would throw; the first meter is
    // used instead.
    if (meterIndices.size() >= 2 && chooseRow) {
        const std::optional<int> row = chooseRow(rows);
        // A row outside the list cannot be a choice; keep the first meter then.
        if (row.has_value() && *row >= 0 && *row < static_cast<int>(meterIndices.size())) {
            choice = meterIndices[static_cast<std::size_t>(*row)];
        }
    }
    return choice;
}

std::optional<int> SelectUnitBySerial(const std::vector<DeviceEntry>& entries,
                                      const std::string& serialNumber)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (IsMeter(entries[i]) && entries[i].m_strSerialNumber == serialNumber)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

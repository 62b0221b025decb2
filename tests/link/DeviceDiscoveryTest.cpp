/*
 * Checks how attached devices are listed and how one meter is picked from them. The listing tests
 * script a fake backend and compare the count and entries that come back, also when a device
 * vanishes midway. The selection tests need no backend: they pass a plain vector and a chooser
 * callback, then check the returned index and the rows shown.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "link/DeviceDiscovery.h"
#include "link/FakeDevice.h"

namespace {

using linktest::ScopedFakeBackend;

TEST(EnumerateDevices, ListsEveryDeviceInOrder)
{
    ScopedFakeBackend device;
    // Both outputs start out wrong, so the empty listing passes only if the call resets the count
    // and clears the old entry.
    int count = -1;
    std::vector<DeviceEntry> entries = {{"stale", "stale"}};
    EXPECT_TRUE(EnumerateDevices(count, entries));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(entries.empty());

    device->SetDevices({{"A1", "USB Serial"}, {"B2", "Corvane Power Meter"}});
    ASSERT_TRUE(EnumerateDevices(count, entries));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(entries[0].m_strSerialNumber, "A1");
    EXPECT_EQ(entries[0].m_strDescription, "USB Serial");
    EXPECT_EQ(entries[1].m_strSerialNumber, "B2");
    EXPECT_EQ(entries[1].m_strDescription, "Corvane Power Meter");
}

TEST(EnumerateDevices, FailedEntryQueryKeepsWhatWasFilled)
{
    ScopedFakeBackend device;
    // The third device goes away between the count and its own query.
    std::atomic<int> listings{0};
    // The first listing gives three devices and later ones two, so index 2 is counted but gone
    // when queried. The call fails, yet leaves three entries with the last one blank.
    device->SetLister([&]() -> std::vector<zantrel::DeviceInfo> {
        if (listings++ == 0) {
            return {{"A", "a"}, {"B", "b"}, {"C", "c"}};
        }
        return {{"A", "a"}, {"B", "b"}};
    });
    int count = 0;
    std::vector<DeviceEntry> entries;
    EXPECT_FALSE(EnumerateDevices(count, entries));
    ASSERT_EQ(count, 3);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].m_strDescription, "b");
    EXPECT_TRUE(entries[2].m_strSerialNumber.empty());
    EXPECT_TRUE(entries[2].m_strDescription.empty());
}

TEST(SelectUnit, KeepsOnlyMetersAndAsksOnlyWhenThereIsAChoice)
{
    const std::vector<DeviceEntry> devices = {
        {"X0", "USB Serial"},           {"B", "Corvane Power Meter"}, {"X1", "corvane power meter"},
        {"X2", "Corvane Power Meter "}, {"A", "Corvane Power Meter"},
    };
    struct Case {
        const char* name;
        std::vector<DeviceEntry> entries;
        std::optional<int> answer;  // what the chooser answers
        std::optional<int> expected;
        int expectedQuestions;
    };
    // Expected values index the full entry list, not the rows. With all five devices the rows are
    // B (index 1) and A (index 4), so row 1 gives 4, while cancelling or answering 7 falls back to
    // index 1. Descriptions must match exactly, including case and trailing spaces.
    const Case cases[] = {
        {"none attached", {}, std::nullopt, std::nullopt, 0},
        {"no meter", {devices[0], devices[2], devices[3]}, std::nullopt, std::nullopt, 0},
        {"one meter of three", {devices[0], devices[1], devices[2]}, 0, 1, 0},
        {"second row chosen", devices, 1, 4, 1},
        {"cancelled", devices, std::nullopt, 1, 1},
        {"row out of range", devices, 7, 1, 1},
    };
    for (const Case& c : cases) {
        int questions = 0;
        std::vector<std::string> shownRows;
        const std::optional<int> chosen =
            SelectUnit(c.entries, [&](const std::vector<std::string>& rows) {
                ++questions;
                shownRows = rows;
                return c.answer;
            });
        EXPECT_EQ(chosen, c.expected) << c.name;
        EXPECT_EQ(questions, c.expectedQuestions) << c.name;
        if (questions > 0) {
            EXPECT_EQ(shownRows, (std::vector<std::string>{"B - Corvane Power Meter",
                                                           "A - Corvane Power Meter"}))
                << c.name;
        }
    }
}

TEST(SelectUnit, DeviceTextIsNeverAFormat)
{
    // Two meters are needed, since with a single one the chooser is not called.
    const std::vector<DeviceEntry> devices = {{"%s%n%x", "Corvane Power Meter"},
                                              {"B", "Corvane Power Meter"}};
    std::vector<std::string> shownRows;
    SelectUnit(devices, [&](const std::vector<std::string>& rows) {
        shownRows = rows;
        return std::nullopt;
    });
    ASSERT_EQ(shownRows.size(), 2u);
    EXPECT_EQ(shownRows[0], "%s%n%x - Corvane Power Meter");
}

}  // namespace

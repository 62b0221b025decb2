/*
 * Checks how text that describes simulated units becomes a list of SimulatedUnitConfig. The first
 * two tests hand strings straight to ParseSimulationText, one with a text that must parse and one
 * with a table of texts that must not. The last goes through SimulatedUnitsFromSetting, which
 * takes either a number of units or the path of a file in the same format. Both functions return a
 * bool, fill the caller's list and give the reason for a failure in an error string.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/SimulationFile.h"

using namespace std::chrono_literals;
using zantrel::SimulatedUnitConfig;

TEST(SimulationFile, ReadsEveryKeyAndKeepsDefaultsForTheRest)
{
    // The comment line, the blank line and the comment after the second [unit] must all be skipped
    // for this text to parse.
    const std::string text = R"(# two units
[unit]
serial = QM1001
manufacturer = 18 3 2008 1.05 2
block = 12 13 25 19 21 0a 05 00 FB
rate = 5
power = steps 10 5 4
temperature = 31.25
battery = 480
ignore-writes = yes
reply-delay = 900
silent-after = 2.5
unplug-after = 4
noise = overlong

[unit]   # all defaults
reading = E4 96 D4 FE 3C
)";
    std::vector<SimulatedUnitConfig> units;
    std::string error;
    ASSERT_TRUE(zantrel::ParseSimulationText(text, units, error)) << error;
    ASSERT_EQ(units.size(), 2u);
    const SimulatedUnitConfig& first = units[0];
    EXPECT_EQ(first.serialNumber, "QM1001");
    // No key in the text sets the description, so this is a default inside a unit that has other
    // keys set.
    EXPECT_EQ(first.description, "Corvane Power Meter");
    EXPECT_EQ(first.manufacturer, "18 3 2008 1.05 2");
    // Block bytes are hexadecimal without a prefix and in either case: 12 is 0x12 and 0a is 0x0A.
    EXPECT_EQ(first.block,
              (zantrel::SimulatedBlock{0x12, 0x13, 0x25, 0x19, 0x21, 0x0A, 0x05, 0x00, 0xFB}));
    EXPECT_EQ(first.readingsPerSecond, 5.0);
    EXPECT_EQ(first.power.waveform, zantrel::PowerWaveform::Steps);
    EXPECT_EQ(first.power.levelDbm, 10.0);
    EXPECT_EQ(first.power.amplitudeDb, 5.0);
    EXPECT_EQ(first.power.periodSeconds, 4.0);
    EXPECT_EQ(first.temperatureC, 31.25);
    EXPECT_EQ(first.battery, 480.0);
    EXPECT_TRUE(first.ignoreWrites);
    // The reply delay is written in milliseconds, but the two times below it are in seconds, so
    // 2.5 becomes 2500 ms.
    EXPECT_EQ(first.replyDelay, 900ms);
    EXPECT_EQ(first.silentAfter, 2500ms);
    EXPECT_EQ(first.unplugAfter, 4000ms);
    EXPECT_EQ(first.noise, zantrel::StreamNoise::OverlongFrames);

    const SimulatedUnitConfig& second = units[1];
    EXPECT_TRUE(second.serialNumber.empty());
    EXPECT_EQ(second.block, zantrel::kDefaultSimulatedBlock);
    EXPECT_EQ(second.fixedReading, (std::vector<std::uint8_t>{0xE4, 0x96, 0xD4, 0xFE, 0x3C}));
    EXPECT_FALSE(second.silentAfter.has_value());
}

TEST(SimulationFile, RejectsBadLinesNamingThem)
{
    // A null error means that the wording is free and only some message is required. The block
    // ending in 100 has the right nine values, but 0x100 does not fit in a byte.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"rate = 5\n", "line 1: a key before the first [unit]"},
        {"[unit]\n[units]\n", "line 2: unknown section [units]"},
        {"[unit]\nblock = 12 13\n", "line 2: bad block = 12 13"},
        {"[unit]\nblock = 12 13 25 19 21 0a 05 00 100\n", nullptr},
        {"[unit]\nrate = -1\n", nullptr},
        {"[unit]\nrate = fast\n", nullptr},
        {"[unit]\npower = sine 1 2 0\n", nullptr},
        {"[unit]\npower = square\n", nullptr},
        {"[unit]\nreply-delay = 1e9\n", nullptr},
        {"[unit]\nnoise = loud\n", nullptr},
        {"[unit]\ncolour = red\n", nullptr},
        {"[unit]\njust words\n", "line 2: expected key = value"},
        {"[unit]\nserial = A\n[unit]\nserial = A\n", "two units with serial A"},
    };
    for (const auto& c : cases) {
        // Starting with one unit makes a list that was cleared or added to by a failed parse show
        // up as a changed size.
        std::vector<SimulatedUnitConfig> units(1);
        std::string error;
        EXPECT_FALSE(zantrel::ParseSimulationText(c.text, units, error)) << c.text;
        EXPECT_EQ(units.size(), 1u) << "left as it was";
        if (c.error != nullptr) {
            EXPECT_EQ(error, c.error);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(SimulationFile, SettingIsACountOrAPath)
{
    std::vector<SimulatedUnitConfig> units;
    std::string error;
    ASSERT_TRUE(zantrel::SimulatedUnitsFromSetting("1", units, error));
    EXPECT_EQ(units.size(), 1u);
    ASSERT_TRUE(zantrel::SimulatedUnitsFromSetting("3", units, error));
    EXPECT_EQ(units.size(), 3u);
    // The list still holds three units from the call before, so it must be replaced, not extended.
    ASSERT_TRUE(zantrel::SimulatedUnitsFromSetting("0", units, error));
    EXPECT_TRUE(units.empty());
    EXPECT_FALSE(zantrel::SimulatedUnitsFromSetting("999", units, error));

    const std::string path = testing::TempDir() + "zantrel-simulation.ini";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the next line reads it.
    std::ofstream(path) << "[unit]\nserial = FILE1\n";
    ASSERT_TRUE(zantrel::SimulatedUnitsFromSetting(path, units, error)) << error;
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].serialNumber, "FILE1");
    std::remove(path.c_str());
    EXPECT_FALSE(zantrel::SimulatedUnitsFromSetting(path, units, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

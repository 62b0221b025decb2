// What a channel adds to its unit's readings, seen in the readings the session publishes:
// offsets by exactly their amount, the table's offset at the unit's frequency, the average in
// linear power, and settings that cannot be taken.
#include <gtest/gtest.h>

#include "measurement/ReadingConversion.h"
#include "support/EventLoopWait.h"
#include "support/SessionFixture.h"
#include "support/SimulatedUnits.h"

using namespace std::chrono_literals;

namespace {

class Correction : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_fixture.Start()); }

    MeterSession& Session() { return m_fixture.Session(); }

    // Asks the unit, at `dbm`, for a reading and gives the power the session publishes.
    double NextPower(double dbm)
    {
        m_fixture.Unit()->SetPower(dbm);
        const std::uint64_t before = Session().LatestReading() ? Session().LatestReading()->sequence : 0;
        Session().RequestReading();
        EXPECT_TRUE(WaitFor(
            [&] {
                const std::optional<MeterReading> latest = Session().LatestReading();
                return latest && latest->sequence > before;
            },
            3s));
        return Session().LatestReading()->powerDbm;
    }

    SessionFixture m_fixture{{SteadyUnit(12.3, 0.0)}};
};

}  // namespace

TEST_F(Correction, OffsetsChangeEveryReadingByExactlyTheirAmount)
{
    PowerCorrection correction;
    correction.table = {{900.0, 1.0}, {920.0, 3.0}};  // 2 dB at the unit's 910 MHz
    struct Case {
        bool offsetOn;
        double offset;
        bool tableOn;
        double expected;
    };
    for (const Case c : {Case{true, 10.0, false, 12.3 + 10.0}, Case{true, -10.0, false, 12.3 - 10.0},
                         Case{false, 10.0, true, 12.3 + 2.0}, Case{true, -10.0, true, 12.3 - 8.0},
                         Case{false, 0.0, false, 12.3}}) {
        correction.offsetOn = c.offsetOn;
        correction.offsetDb = c.offset;
        correction.tableOn = c.tableOn;
        ASSERT_TRUE(Session().SetCorrection(correction));
        EXPECT_DOUBLE_EQ(NextPower(12.3), c.expected);
        const MeterReading reading = *Session().LatestReading();
        EXPECT_DOUBLE_EQ(reading.powerWatt, PowerToWatt(c.expected));
    }
    EXPECT_DOUBLE_EQ(Session().TableOffsetDb(), 2.0);
}

TEST_F(Correction, AverageOfAlternatingReadingsIsTheirMeanInWatts)
{
    PowerCorrection correction;
    correction.averageCount = 2;
    ASSERT_TRUE(Session().SetCorrection(correction));
    EXPECT_DOUBLE_EQ(NextPower(10.0), 10.0);
    EXPECT_NEAR(NextPower(20.0), WattToPower(0.055), 1e-9);
    EXPECT_NEAR(NextPower(10.0), WattToPower(0.055), 1e-9);
    // A new offset starts the average again.
    correction.offsetOn = true;
    correction.offsetDb = 1.0;
    ASSERT_TRUE(Session().SetCorrection(correction));
    EXPECT_DOUBLE_EQ(NextPower(20.0), 21.0);
}

TEST_F(Correction, SettingsThatCannotBeTakenChangeNothing)
{
    PowerCorrection good;
    good.offsetOn = true;
    good.offsetDb = 3.0;
    ASSERT_TRUE(Session().SetCorrection(good));
    PowerCorrection badOffset = good;
    badOffset.offsetDb = 100.5;
    PowerCorrection badCount = good;
    badCount.averageCount = 1025;
    PowerCorrection badTable = good;
    badTable.tableOn = true;
    badTable.table = {{900.0, 1.0}, {800.0, 1.0}};
    for (const PowerCorrection& bad : {badOffset, badCount, badTable})
        EXPECT_FALSE(Session().SetCorrection(bad));
    EXPECT_EQ(Session().Correction(), good);
    EXPECT_DOUBLE_EQ(NextPower(12.3), 15.3);
}

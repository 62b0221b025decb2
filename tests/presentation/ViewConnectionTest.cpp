// Connecting the main view to simulated units: identity kinds, the choice among several
// units, and the failures the operator is told about.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "controls/CheckImageButton.h"
#include "platform/DeviceBackend.h"
#include "presentation/ZantrelView.h"
#include "support/ViewFixture.h"

using namespace std::chrono_literals;
using zantrel::SimulatedUnitConfig;

namespace {

SimulatedUnitConfig UnitWith(zantrel::SimulatedBlock block, std::string manufacturer)
{
    SimulatedUnitConfig config;
    config.block = block;
    config.manufacturer = std::move(manufacturer);
    return config;
}

constexpr zantrel::SimulatedBlock kLowFrequencyBlock = {0x12, 0x13, 0x25, 25, 0x21, 10, 5, 0, 0};

}  // namespace

TEST(ViewConnection, UnitWithMakersNameLoadsItsProperties)
{
    ViewFixture fixture({UnitWith(kLowFrequencyBlock, "Quenmark Electronics")});
    fixture.Start();
    CZantrelView& view = fixture.View();

    ASSERT_TRUE(view.m_bConnected);
    EXPECT_TRUE(fixture.m_messages.empty());
    EXPECT_EQ(view.m_strSerial, "SIM0001");
    EXPECT_EQ(view.m_strCalDate, "MAR-18-2008");
    EXPECT_EQ(view.m_strFirmware, "1. 5");
    EXPECT_EQ(view.m_nFrequency, 310);
    EXPECT_EQ(view.m_editFrequency->text(), "310");
    EXPECT_DOUBLE_EQ(view.m_dCableLoss, 2.5);
    EXPECT_EQ(view.m_editCableLoss->text(), "2.5");
    EXPECT_TRUE(view.m_bLowFreqCal);
    EXPECT_EQ(view.m_chkShowDbm->m_nCheck, 1);
    EXPECT_EQ(view.m_chkShowWatt->m_nCheck, 0);
    EXPECT_EQ(view.m_unitParamHead, (std::array<std::uint8_t, 3>{0x12, 0x13, 0x25}));
}

TEST(ViewConnection, UnitWithCalibrationNumbersIsComparedWithItsBlock)
{
    // The text is the authority; a block that disagrees earns the reset message.
    struct Case {
        std::uint8_t flags;
        bool mismatch;
    };
    for (const Case& c : {Case{0x20, false}, Case{0x00, true}}) {
        SCOPED_TRACE(c.flags);
        ViewFixture fixture(
            {UnitWith({0x12, 0x13, 0x00, 25, c.flags, 10, 5, 0, 0}, "18 3 2008 1.05 2")});
        fixture.Start();
        CZantrelView& view = fixture.View();
        ASSERT_TRUE(view.m_bConnected);
        EXPECT_EQ(view.m_strCalDate, "MAR-18-2008");
        EXPECT_EQ(view.m_unitParamHead[2], 0x25);
        EXPECT_TRUE(view.m_bLowFreqCal);
        if (c.mismatch) {
            ASSERT_EQ(fixture.m_messages.size(), 1u);
            EXPECT_EQ(fixture.m_messages[0].text,
                      "Some parameter data in the unit with serial number SIM0001 are missing. "
                      "Please reset the unit!");
            EXPECT_EQ(fixture.m_messages[0].caption, " Reset Unit");
        } else {
            EXPECT_TRUE(fixture.m_messages.empty());
        }
    }
}

TEST(ViewConnection, SerialNumberIsNeverAFormat)
{
    SimulatedUnitConfig unit = UnitWith({0x12, 0x13, 0x00, 25, 0x00, 10, 5, 0, 0}, "18 3 2008 1.05 2");
    unit.serialNumber = "%s%n%d";
    ViewFixture fixture({unit});
    fixture.Start();
    ASSERT_EQ(fixture.m_messages.size(), 1u);
    EXPECT_EQ(fixture.m_messages[0].text,
              "Some parameter data in the unit with serial number %s%n%d are missing. Please "
              "reset the unit!");
}

TEST(ViewConnection, SeveralUnitsAreChosenByTheOperator)
{
    struct Case {
        std::optional<int> row;  // none: the choice is cancelled
        const char* connected;
    };
    for (const Case& c : {Case{1, "SIM0002"}, Case{std::nullopt, "SIM0001"}}) {
        ViewFixture fixture({{}, {}});
        std::vector<std::string> shownRows;
        fixture.View().m_unitChooser = [&](const std::vector<std::string>& rows) {
            shownRows = rows;
            return c.row;
        };
        fixture.Start();
        EXPECT_EQ(shownRows, (std::vector<std::string>{"SIM0001 - Corvane Power Meter",
                                                        "SIM0002 - Corvane Power Meter"}));
        ASSERT_TRUE(fixture.View().m_bConnected);
        EXPECT_EQ(fixture.View().m_strSerial, c.connected);
    }
}

TEST(ViewConnection, NoUnitLeavesTheViewDisconnectedWithoutAMessage)
{
    SimulatedUnitConfig other;
    other.description = "Some Other Device";
    ViewFixture fixture({other});
    fixture.Start();
    EXPECT_FALSE(fixture.View().m_bConnected);
    EXPECT_TRUE(fixture.m_messages.empty());
    EXPECT_EQ(fixture.View().m_editFrequency->text(), "XXXX");
}

namespace {
// Lists two devices once, then none: the entry queries fail as after an unplug.
class VanishingBackend : public zantrel::DeviceBackend {
public:
    std::vector<zantrel::DeviceInfo> List() override
    {
        if (m_nCalls++ > 0) return {};
        return {{"A1", "Corvane Power Meter"}, {"A2", "Corvane Power Meter"}};
    }
    std::unique_ptr<zantrel::DeviceChannel> Open(const std::string&, zantrel::ReceiveQueue&) override
    {
        return nullptr;
    }

private:
    int m_nCalls = 0;
};
}  // namespace

TEST(ViewConnection, DiscoveryFailureIsReported)
{
    ViewFixture fixture(std::vector<SimulatedUnitConfig>{});
    zantrel::SetDeviceBackends({std::make_shared<VanishingBackend>()});
    fixture.Start();
    EXPECT_FALSE(fixture.View().m_bConnected);
    ASSERT_EQ(fixture.m_messages.size(), 1u);
    EXPECT_EQ(fixture.m_messages[0].text,
              "USB unit(s) is not connected correctly. Please reconnect it.");
    EXPECT_EQ(fixture.m_messages[0].caption, "Corvane Pelomar II");
}

TEST(ViewConnection, UnansweredParameterReadClosesTheUnitForTheNextAttempt)
{
    SimulatedUnitConfig slow;
    slow.replyDelay = 900ms;  // past the link's 800 ms
    ViewFixture fixture({slow});
    fixture.Start();
    EXPECT_FALSE(fixture.View().m_bConnected);
    ASSERT_EQ(fixture.m_messages.size(), 1u);
    EXPECT_EQ(fixture.m_messages[0].text,
              "The unit is not connected correctly. Please reconnect it!");

    // The device was closed again, so a second attempt can open the same unit.
    fixture.Unit()->SetReplyDelay(0ms);
    fixture.m_messages.clear();
    EXPECT_TRUE(fixture.View().ConnectUnit());
    EXPECT_TRUE(fixture.m_messages.empty());
}

TEST(ViewConnection, ReconnectClosesFirstAndEndsDisconnectedWhenTheUnitIsGone)
{
    ViewFixture fixture;
    fixture.Start();
    ASSERT_TRUE(fixture.View().m_bConnected);
    EXPECT_TRUE(fixture.View().ConnectUnit());  // closes and opens the same unit again
    EXPECT_TRUE(fixture.View().m_bConnected);

    fixture.Unit()->Unplug();
    EXPECT_FALSE(fixture.View().ConnectUnit());
    EXPECT_FALSE(fixture.View().m_bConnected);
}

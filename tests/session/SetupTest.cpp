// Writing a setup into simulated units: what the unit receives, in which order, what the
// session holds afterwards and what the front end that asked is told. A fast clock stands
// in for the ten-second waits.
#include <gtest/gtest.h>

#include "measurement/UnitSetup.h"
#include "platform/SimulatedUnit.h"
#include "support/EventLoopWait.h"
#include "support/SessionFixture.h"

using namespace std::chrono_literals;
using Payload = std::vector<std::uint8_t>;

namespace {

constexpr char kSuccess[] = "This unit has been set successfully!";
constexpr char kFailure[] = "The unit can not be set properly! Please reconnect the unit.";

// Every reading of this clock is 100 ms later than the one before, so a ten-second wait
// gives up after a hundred polls.
std::function<std::chrono::steady_clock::time_point()> FastClock()
{
    return [now = std::chrono::steady_clock::time_point{}]() mutable { return now += 100ms; };
}

Payload Write(const zantrel::SimulatedBlock& block)
{
    Payload payload(block.size() + 1, zantrel::kOpWriteParameters);
    std::copy(block.begin(), block.end(), payload.begin() + 1);
    return payload;
}

// A started session on the default unit (910 MHz, low-frequency flag clear, head 12 13 25)
// with the unit's record cleared.
class SetupCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_fixture.Start());
        Session().SetSetupClock(FastClock());
        m_fixture.m_notices.clear();
        QObject::connect(&Session(), &MeterSession::setupFinished,
                         [this](OperationTag tag, bool succeeded) {
                             m_finished.emplace_back(tag, succeeded);
                         });
    }

    MeterSession& Session() { return m_fixture.Session(); }

    // Sets the unit up with entries as the window reads them from its boxes, and waits
    // until the setup has ended.
    SetupStart SetUpUnit(const char* frequency, const char* cableLoss, bool showDbm, bool showWatt,
                     std::optional<bool> lowFreqCal = std::nullopt)
    {
        m_fixture.Unit()->ClearReceived();
        UnitSettingsRequest request;
        request.frequencyMHz = ParseFrequency(frequency);
        request.cableLossDb = ParseCableLoss(cableLoss).value;
        request.showDbm = showDbm;
        request.showWatt = showWatt;
        request.lowFreqCal = lowFreqCal.value_or(Session().State().properties.lowFreqCal);
        const SetupStart start = Session().SetupUnit(request, m_origin, &m_started);
        EXPECT_TRUE(WaitFor([&] { return !Session().IsSetupRunning(); }, 30s));
        return start;
    }

    // The payloads of the command, without the link's status polls.
    std::vector<Payload> Received()
    {
        std::vector<Payload> payloads;
        for (Payload& payload : m_fixture.Unit()->ReceivedPayloads())
            if (!payload.empty() && payload[0] != 0xF0) payloads.push_back(std::move(payload));
        return payloads;
    }

    std::vector<QString> MessageTexts() const { return m_fixture.NoticeTexts(); }

    SessionFixture m_fixture;
    const Origin m_origin = NewOrigin();
    OperationTag m_started;
    std::vector<std::pair<OperationTag, bool>> m_finished;
};

}  // namespace

TEST_F(SetupCommand, WritesReadsBackAndWritesAgain)
{
    EXPECT_EQ(SetUpUnit("915.7", "2.56", true, false), SetupStart::Started);

    const zantrel::SimulatedBlock expected = {0x12, 0x13, 0x25, 26, 0x01, 15, 5, 0, 0};
    EXPECT_EQ(Received(), (std::vector<Payload>{Write(expected), Payload{0xE2}, Write(expected),
                                                Payload{0xE4}}));
    EXPECT_EQ(m_fixture.Unit()->Block(), expected);
    EXPECT_EQ(MessageTexts(), std::vector<QString>{kSuccess});
    EXPECT_TRUE(Session().IsConnected());
    // The outcome and its notice go to the front end that asked.
    EXPECT_EQ(m_started.origin, m_origin);
    EXPECT_EQ(m_finished, (std::vector<std::pair<OperationTag, bool>>{{m_started, true}}));
    EXPECT_EQ(m_fixture.m_notices.at(0).tag, m_started);
    // The session holds what the unit gave back.
    const UnitState state = Session().State();
    EXPECT_EQ(state.block, expected);
    EXPECT_DOUBLE_EQ(state.properties.cableLossDb, 2.6);
    EXPECT_TRUE(state.properties.showDbm);
    EXPECT_FALSE(state.properties.showWatt);
    EXPECT_EQ(state.properties.frequencyMHz, 915);
}

TEST_F(SetupCommand, LowFrequencyCalibrationAndRange)
{
    struct Case {
        const char* frequency;
        bool lowFreqCal;  // as the unit holds it, or as the operator answered
        std::optional<zantrel::SimulatedBlock> written;
        const char* outOfRange;
    };
    const Case cases[] = {
        {"699", true, zantrel::SimulatedBlock{0x12, 0x13, 0x25, 25, 0x23, 39, 14, 0, 0}, nullptr},
        {"699", false, std::nullopt, "Frequency (699 MHz) is out of range!"},
        {"2701", false, std::nullopt, "Frequency (2701 MHz) is out of range!"},
        {"149", true, std::nullopt, "Frequency (149 MHz) is out of range!"},
        {"no number", false, std::nullopt, "Frequency (0 MHz) is out of range!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        m_fixture.m_notices.clear();
        const UnitParameterBlock before = Session().State().block;
        EXPECT_EQ(SetUpUnit(c.frequency, "2.5", true, true, c.lowFreqCal),
                  c.written ? SetupStart::Started : SetupStart::OutOfRange);

        EXPECT_EQ(MessageTexts(), std::vector<QString>{c.written ? kSuccess : c.outOfRange});
        if (c.written) {
            EXPECT_EQ(Received().front(), Write(*c.written));
            EXPECT_TRUE(Session().State().properties.lowFreqCal);
        } else {
            // Nothing was sent and nothing changed.
            EXPECT_TRUE(Received().empty());
            EXPECT_TRUE(Session().IsConnected());
            EXPECT_EQ(Session().State().block, before);
        }
    }
}

TEST_F(SetupCommand, UnitThatNeverAcknowledgesIsDisconnected)
{
    m_fixture.Unit()->SetIgnoreWrites(true);
    SetUpUnit("915", "2.5", true, false);

    EXPECT_EQ(MessageTexts(), std::vector<QString>{kFailure});
    EXPECT_FALSE(Session().IsConnected());
    EXPECT_EQ(Session().State().link, UnitLink::Failed);
    const std::vector<Payload> received = Received();
    ASSERT_EQ(received.size(), 1u);  // no read-back after the first wait gave up
    EXPECT_EQ(received[0][0], zantrel::kOpWriteParameters);
}

TEST_F(SetupCommand, ReadBackWithAnotherFrequencyFails)
{
    // The unit acknowledges but keeps a different frequency.
    std::weak_ptr<zantrel::SimulatedUnit> unit = m_fixture.Unit();
    m_fixture.Unit()->SetPayloadObserver([unit](const Payload& payload) {
        if (payload.empty() || payload[0] != zantrel::kOpWriteParameters) return;
        if (auto alive = unit.lock()) {
            zantrel::SimulatedBlock block = alive->Block();
            block[5] = static_cast<std::uint8_t>(block[5] + 1);
            alive->SetBlock(block);
        }
    });
    SetUpUnit("915", "2.5", true, false);
    m_fixture.Unit()->SetPayloadObserver({});

    EXPECT_EQ(MessageTexts(), std::vector<QString>{kFailure});
    EXPECT_FALSE(Session().IsConnected());
    const std::vector<Payload> received = Received();
    ASSERT_EQ(received.size(), 2u);  // the write and the read-back, no second write
    EXPECT_EQ(received[1], Payload{0xE2});
}

TEST_F(SetupCommand, NothingHappensWithoutAUnit)
{
    m_fixture.Unit()->FallSilent();
    ASSERT_TRUE(WaitFor([&] { return !Session().IsConnected(); }, 3s));
    EXPECT_EQ(SetUpUnit("915", "9.9", false, true), SetupStart::NotConnected);

    EXPECT_EQ(MessageTexts(), std::vector<QString>{"No Corvane Connected!"});
    EXPECT_EQ(m_fixture.m_notices.at(0).tag.origin, m_origin);
    EXPECT_TRUE(Received().empty());
    EXPECT_DOUBLE_EQ(Session().State().properties.cableLossDb, 2.5);
    EXPECT_FALSE(Session().State().properties.showWatt);
}

TEST_F(SetupCommand, CableLossOutsideWhatTheUnitStoresIsRefusedBeforeAnythingIsSent)
{
    struct Case {
        const char* cableLoss;
        const char* refusal;  // null: written
        std::uint8_t p3;
    };
    const Case cases[] = {
        {"30", "Cable loss (30.0 dB) is out of range!", 0},
        {"-1", "Cable loss (-1.0 dB) is out of range!", 0},
        {"25.5", nullptr, 0xFF},
        {"0", nullptr, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cableLoss);
        m_fixture.m_notices.clear();
        const UnitState before = Session().State();
        const SetupStart start = SetUpUnit("915", c.cableLoss, true, true);
        if (c.refusal) {
            EXPECT_EQ(start, SetupStart::CableLossOutOfRange);
            EXPECT_EQ(MessageTexts(), std::vector<QString>{c.refusal});
            EXPECT_TRUE(Received().empty());
            EXPECT_EQ(Session().State().block, before.block);
            EXPECT_TRUE(Session().IsConnected());
        } else {
            EXPECT_EQ(start, SetupStart::Started);
            EXPECT_EQ(MessageTexts(), std::vector<QString>{kSuccess});
            EXPECT_EQ(m_fixture.Unit()->Block()[3], c.p3);
        }
    }
}

// Writing the operator's setup into simulated units: what the unit receives, in which order,
// and what the operator is told. A fast clock stands in for the ten-second waits.
#include <gtest/gtest.h>

#include "platform/SimulatedUnit.h"
#include "support/EventLoopWait.h"
#include "support/SessionFixture.h"

using namespace std::chrono_literals;
using Payload = std::vector<std::uint8_t>;

namespace {

constexpr char kSuccess[] = "This unit has been set successfully!";
constexpr char kFailure[] = "The unit can not be set properly! Please reconnect the unit.";
constexpr char kLowFrequencyQuestion[] =
    "Has this unit been calibrated for low frequency from 150 to 700 MHz?";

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
        Session().Start();
        ASSERT_TRUE(Session().m_bConnected);
        Session().m_setupClock = FastClock();
        m_fixture.m_notices.clear();
    }

    MeterSession& Session() { return m_fixture.Session(); }

    // Sets the unit up with the operator's entries and waits until the setup has ended.
    SetupStart Setup(const char* frequency, const char* cableLoss, bool showDbm, bool showWatt)
    {
        m_fixture.Unit()->ClearReceived();
        const SetupStart start = Session().SetupUnit({frequency, cableLoss, showDbm, showWatt});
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
};

}  // namespace

TEST_F(SetupCommand, WritesReadsBackAndWritesAgain)
{
    EXPECT_EQ(Setup("915.7", "2.56", true, false), SetupStart::Started);

    const zantrel::SimulatedBlock expected = {0x12, 0x13, 0x25, 26, 0x01, 15, 5, 0, 0};
    EXPECT_EQ(Received(), (std::vector<Payload>{Write(expected), Payload{0xE2}, Write(expected),
                                                Payload{0xE4}}));
    EXPECT_EQ(m_fixture.Unit()->Block(), expected);
    EXPECT_EQ(MessageTexts(), std::vector<QString>{kSuccess});
    EXPECT_TRUE(Session().m_bConnected);
    EXPECT_FALSE(Session().m_unit.m_bWriteAcknowledged);
    EXPECT_FLOAT_EQ(static_cast<float>(Session().m_dCableLoss), 2.56f);
    EXPECT_TRUE(Session().m_bShowDbm);
    EXPECT_FALSE(Session().m_bShowWatt);
    // The session keeps the frequency of the last connection.
    EXPECT_EQ(Session().m_nFrequency, 910);
}

TEST_F(SetupCommand, LowFrequencyQuestionAndRange)
{
    struct Case {
        const char* frequency;
        std::optional<bool> answer;  // the question, when it is asked: Yes is true
        std::optional<zantrel::SimulatedBlock> written;
        const char* outOfRange;
    };
    const Case cases[] = {
        {"699", true, zantrel::SimulatedBlock{0x12, 0x13, 0x25, 25, 0x23, 39, 14, 0, 0}, nullptr},
        {"699", false, std::nullopt, "Frequency (699 MHz) is out of range!"},
        {"2701", std::nullopt, std::nullopt, "Frequency (2701 MHz) is out of range!"},
        {"149", std::nullopt, std::nullopt, "Frequency (149 MHz) is out of range!"},
        {"no number", std::nullopt, std::nullopt, "Frequency (0 MHz) is out of range!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        Session().m_bLowFreqCal = false;
        m_fixture.m_notices.clear();
        m_fixture.m_questions.clear();
        if (c.answer) m_fixture.m_answers.push_back(*c.answer);
        EXPECT_EQ(Setup(c.frequency, "2.5", true, true),
                  c.written ? SetupStart::Started : SetupStart::OutOfRange);

        ASSERT_EQ(m_fixture.m_questions.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(m_fixture.m_questions[0].text, kLowFrequencyQuestion);
        }
        EXPECT_EQ(MessageTexts(), std::vector<QString>{c.written ? kSuccess : c.outOfRange});
        EXPECT_EQ(Session().m_bLowFreqCal, c.answer == true);
        if (c.written) {
            EXPECT_EQ(Received().front(), Write(*c.written));
        } else {
            EXPECT_TRUE(Received().empty());
            EXPECT_TRUE(Session().m_bConnected);
        }
        // The display flags are taken whether or not anything is written.
        EXPECT_TRUE(Session().m_bShowWatt);
    }
}

TEST_F(SetupCommand, UnitThatNeverAcknowledgesIsDisconnected)
{
    m_fixture.Unit()->SetIgnoreWrites(true);
    Setup("915", "2.5", true, false);

    EXPECT_EQ(MessageTexts(), std::vector<QString>{kFailure});
    EXPECT_FALSE(Session().m_bConnected);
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
    Setup("915", "2.5", true, false);
    m_fixture.Unit()->SetPayloadObserver({});

    EXPECT_EQ(MessageTexts(), std::vector<QString>{kFailure});
    EXPECT_FALSE(Session().m_bConnected);
    const std::vector<Payload> received = Received();
    ASSERT_EQ(received.size(), 2u);  // the write and the read-back, no second write
    EXPECT_EQ(received[1], Payload{0xE2});
}

TEST_F(SetupCommand, NothingHappensWithoutAUnit)
{
    Session().m_bConnected = false;
    EXPECT_EQ(Setup("915", "9.9", false, true), SetupStart::NotConnected);

    EXPECT_EQ(MessageTexts(), std::vector<QString>{"No Corvane Connected!"});
    EXPECT_TRUE(Received().empty());
    EXPECT_DOUBLE_EQ(Session().m_dCableLoss, 2.5);
    EXPECT_FALSE(Session().m_bShowWatt);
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
        const double previous = Session().m_dCableLoss;
        const SetupStart start = Setup("915", c.cableLoss, true, true);
        EXPECT_TRUE(Session().m_bShowWatt);  // the display options are taken either way
        if (c.refusal) {
            EXPECT_EQ(start, SetupStart::CableLossOutOfRange);
            EXPECT_EQ(MessageTexts(), std::vector<QString>{c.refusal});
            EXPECT_TRUE(Received().empty());
            EXPECT_DOUBLE_EQ(Session().m_dCableLoss, previous);
            EXPECT_TRUE(Session().m_bConnected);
        } else {
            EXPECT_EQ(start, SetupStart::Started);
            EXPECT_EQ(MessageTexts(), std::vector<QString>{kSuccess});
            EXPECT_EQ(m_fixture.Unit()->Block()[3], c.p3);
        }
    }
}

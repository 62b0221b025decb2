/*
 * Checks the unit's protocol at three levels: decoding bytes, forwarding received frames to an
 * owner, and exchanging requests and replies with a fake device. The first byte of a payload is
 * its opcode: 0xE2 for parameters, 0xE3 for a write, 0xE4 for a reading. Forwarding tests feed
 * framed bytes straight into the link without a worker; decoded readings land in owner.readings
 * and other frames in owner.log. Request tests need a running worker and an open device before the
 * first request, and a responder that turns each written frame into a reply.
 */
#include <gtest/gtest.h>

#include <thread>

#include "link/FakeDevice.h"
#include "link/LinkProbes.h"
#include "link/UnitProtocol.h"

namespace {

using namespace std::chrono_literals;
using linktest::Bytes;
using linktest::FeedableDriskUSB;
using linktest::RecordingOwner;
using linktest::ScopedFakeBackend;

constexpr char kSerial[] = "CPM00001";

// Lets the tests state payloads alone; the same encoder frames what is fed in, what the fake
// device answers and what a write is compared with.
Bytes Framed(const Bytes& payload)
{
    return EncodeFrame(payload.data(), payload.size());
}

TEST(ReadingFrame, DecodesBatteryPowerAndTemperature)
{
    struct Case {
        Bytes frame;
        double power;
        double temperature;
        double battery;
    };
    // After the opcode come battery, power with its low byte first, and temperature. In the first
    // row 0x96 is 150, times 4 gives 600; 0xFED4 is -300 as a signed 16-bit number, in tenths
    // -30.0; 0x3C is 60, and 60 * 1.25 - 50 gives 25.0. The last row has a sixth byte, which is
    // ignored.
    const Case cases[] = {
        {{0xE4, 0x96, 0xD4, 0xFE, 0x3C}, -30.0, 25.0, 600.0},
        {{0xE4, 0x00, 0xFF, 0x7F, 0x00}, 3276.7, -50.0, 0.0},
        {{0xE4, 0xFF, 0x00, 0x80, 0xFF, 0x99}, -3276.8, 268.75, 1020.0},
    };
    for (const Case& c : cases) {
        const std::optional<UnitReading> reading =
            DecodeReadingFrame(c.frame.data(), c.frame.size());
        ASSERT_TRUE(reading.has_value());
        EXPECT_DOUBLE_EQ(reading->power, c.power);
        EXPECT_DOUBLE_EQ(reading->temperature, c.temperature);
        EXPECT_DOUBLE_EQ(reading->battery, c.battery);
    }
    // Five bytes are the least that decode. One byte fewer, or another opcode, gives no reading
    // rather than a partial one.
    const Bytes shortFrame = {0xE4, 0x96, 0xD4, 0xFE};
    EXPECT_FALSE(DecodeReadingFrame(shortFrame.data(), shortFrame.size()).has_value());
    const Bytes otherOpcode = {0xE2, 0x96, 0xD4, 0xFE, 0x3C};
    EXPECT_FALSE(DecodeReadingFrame(otherOpcode.data(), otherOpcode.size()).has_value());
}

TEST(ParameterBlock, DecodesFrequencyCableLossAndModulation)
{
    struct Case {
        std::uint8_t flags, fine, coarse, cableLoss, modulation;
        int frequency;
        double cableLossDb, modulationDb;
    };
    // Frequency is fine + 40 * coarse plus a base that flag bit 0x20 selects: 10 + 200 + 100 = 310
    // with the bit set, 10 + 200 + 700 = 910 without it. 0xDF sets every bit but that one. Cable
    // loss is in tenths. Modulation is a signed byte in tenths, so 0x81 gives -12.7, except that
    // 0x80 gives +12.8; a plain signed conversion would get that one wrong.
    const Case cases[] = {
        {0x21, 10, 5, 25, 0x80, 310, 2.5, 12.8},
        {0x00, 10, 5, 0, 0x81, 910, 0.0, -12.7},
        {0xDF, 39, 255, 255, 0xFF, 39 + 40 * 255 + 700, 25.5, -0.1},
        {0x20, 0, 0, 1, 0xFB, 100, 0.1, -0.5},
    };
    for (const Case& c : cases) {
        UnitParameterBlock block{};
        block[kParamFlags] = c.flags;
        block[kParamFreqFine] = c.fine;
        block[kParamFreqCoarse] = c.coarse;
        block[kParamCableLoss] = c.cableLoss;
        block[kParamModulation] = c.modulation;
        EXPECT_EQ(ParameterFrequencyMHz(block), c.frequency);
        EXPECT_DOUBLE_EQ(ParameterCableLossDb(block), c.cableLossDb);
        EXPECT_DOUBLE_EQ(ParameterModulationDb(block), c.modulationDb);
    }
}

TEST(FrameForwarding, NothingWithoutALiveOwner)
{
    // The first frame arrives with no owner set, the later ones with an owner that is not alive. A
    // reading and a 0xF0 frame cover both ways a frame can reach an owner.
    FeedableDriskUSB unit;
    RecordingOwner owner;
    unit.Feed(Framed({0xE4, 0x96, 0xD4, 0xFE, 0x3C}));

    owner.alive = false;
    unit.SetOwner(&owner, WM_UNIT_FRAME);
    unit.Feed(Framed({0xE4, 0x96, 0xD4, 0xFE, 0x3C}));
    unit.Feed(Framed({0xF0}));
    EXPECT_TRUE(owner.readings.Readings().empty());
    EXPECT_TRUE(owner.log.Payloads().empty());
}

TEST(FrameForwarding, DecodesReadingsOnceAndPostsOtherFramesWithTheirOwnBytes)
{
    FeedableDriskUSB unit;
    RecordingOwner owner;
    unit.SetOwner(&owner, WM_UNIT_FRAME);

    const Bytes reading = {0xE4, 0x96, 0xD4, 0xFE, 0x3C};
    const Bytes shortReading = {0xE4, 0x00};
    // The two sizes sit on either side of the limit: a frame of exactly kLargestForwardedFrame
    // bytes is forwarded, one byte more is refused. Different fill bytes tell them apart in the
    // log.
    const Bytes largest(CDriskUSB::kLargestForwardedFrame, 0x42);
    const Bytes tooLarge(CDriskUSB::kLargestForwardedFrame + 1, 0x43);
    for (const Bytes& frame :
         {reading, shortReading, Bytes{0xE3}, Bytes{0xF0}, Bytes{}, largest, tooLarge}) {
        unit.Feed(Framed(frame));
    }

    // A reading frame too short to hold the values is no reading.
    const std::vector<UnitReading> readings = owner.readings.Readings();
    // The valid reading appears here and not among the log's payloads below, so an owner never
    // gets it twice.
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_DOUBLE_EQ(readings[0].power, -30.0);
    EXPECT_DOUBLE_EQ(readings[0].temperature, 25.0);
    EXPECT_DOUBLE_EQ(readings[0].battery, 600.0);
    EXPECT_EQ(owner.log.Payloads(), (std::vector<Bytes>{{0xE3}, {0xF0}, {}, largest}));
    // The short reading and the frame longer than any of the unit's are refused; the empty
    // frame is no harm.
    EXPECT_EQ(unit.RefusedFrames(), 2u);
    EXPECT_EQ(owner.lastMessage, WM_UNIT_FRAME);
    // Pinned as a number so that a changed constant shows up here.
    EXPECT_EQ(WM_UNIT_FRAME, 0x8064u);
    // Nothing was written in this test, so received frames alone raise the flag; the lone 0xE3
    // carries the opcode that WriteParameters sends.
    EXPECT_TRUE(unit.m_bWriteAcknowledged);
}

// A unit behind the fake device that answers requests the way the meter does.
class UnitRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        device->SetDevices({{kSerial, "Corvane Power Meter"}});
        ASSERT_TRUE(unit.StartWorker());
        ASSERT_TRUE(unit.OpenBySerial(kSerial, 19200));
    }

    // The replies are captured by value because the responder runs after this method has returned.
    // A request matches only as a whole frame holding its opcode alone; anything else, such as a
    // parameter write, gets no bytes back.
    void AnswerWith(Bytes parameterReply, Bytes readingReply)
    {
        device->SetResponder([=](const Bytes& written) {
            if (written == Framed({kOpcodeParameters})) {
                return Framed(parameterReply);
            }
            if (written == Framed({kOpcodeReading})) {
                return Framed(readingReply);
            }
            return Bytes{};
        });
    }

    // Declared before unit so that it outlives it: the link is torn down while its fake device is
    // still in place.
    ScopedFakeBackend device;
    RecordingOwner owner;
    CDriskUSB unit;
};

TEST_F(UnitRequests, ReadParametersAndReading)
{
    unit.SetOwner(&owner, WM_UNIT_FRAME);
    // The parameter reply is the opcode and nine block bytes; the opcode does not become part of
    // the block.
    AnswerWith({0xE2, 0x12, 0x13, 0x25, 25, 0x21, 10, 5, 0, 0xFB}, {0xE4, 0x96, 0xD4, 0xFE, 0x3C});

    UnitParameterBlock block{};
    ASSERT_TRUE(unit.ReadParameters(block));
    EXPECT_EQ(block, (UnitParameterBlock{0x12, 0x13, 0x25, 25, 0x21, 10, 5, 0, 0xFB}));

    // Raised by hand, so that finding it lowered afterwards proves the request did it.
    unit.m_bWriteAcknowledged = true;
    double power = 0;
    double temperature = 0;
    double battery = 0;
    ASSERT_TRUE(unit.RequestReading(power, temperature, battery));
    EXPECT_DOUBLE_EQ(power, -30.0);
    EXPECT_DOUBLE_EQ(temperature, 25.0);
    EXPECT_DOUBLE_EQ(battery, 600.0);
    EXPECT_FALSE(unit.m_bWriteAcknowledged);  // each request clears it
    // The replies also reached the owner: the block as a frame, the reading decoded.
    EXPECT_TRUE(owner.log.WaitForCount(1, 1s));
    EXPECT_TRUE(owner.readings.WaitForCount(1, 1s));
}

TEST_F(UnitRequests, ShortAndLongRepliesStayInBounds)
{
    AnswerWith({0xE2, 0x01, 0x02}, Bytes(40, 0xE4));
    UnitParameterBlock block{};
    // The fill value shows which bytes a short reply leaves alone: two data bytes replace the
    // first two and the other seven stay 0x77, yet the call returns true. Callers should start
    // from a block with known contents.
    block.fill(0x77);
    ASSERT_TRUE(unit.ReadParameters(block));
    EXPECT_EQ(block, (UnitParameterBlock{0x01, 0x02, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77}));

    // A 40-byte reading reply: only its first bytes are looked at.
    double power = 0;
    double temperature = 0;
    double battery = 0;
    EXPECT_TRUE(unit.RequestReading(power, temperature, battery));
    // Every byte of the reply is 0xE4, so the opcode check passes and the battery byte is 228,
    // times 4 gives 912.
    EXPECT_DOUBLE_EQ(battery, 0xE4 * 4.0);

    // A bare opcode is enough for ReadParameters to count as answered, while a reading must decode
    // in full to succeed.
    AnswerWith({0xE2}, {0xE4, 0x01});
    EXPECT_TRUE(unit.ReadParameters(block));
    EXPECT_FALSE(unit.RequestReading(power, temperature, battery));  // too short to decode
}

TEST_F(UnitRequests, LateReplyDoesNotSatisfyTheNextRequest)
{
    double power = 0;
    double temperature = 0;
    double battery = 0;
    const auto start = std::chrono::steady_clock::now();
    // No responder is set yet, so the request goes unanswered and must last the full reply wait
    // before it fails.
    EXPECT_FALSE(unit.RequestReading(power, temperature, battery));
    EXPECT_GE(std::chrono::steady_clock::now() - start, CDriskUSB::kReplyWait);

    ASSERT_TRUE(device->Push(Framed({0xE4, 0x00, 0x64, 0x00, 0x28})));  // late: 10.0 dBm
    // Gives the worker time to take in the late frame before the next request starts. If it were
    // kept as an answer, the power would read 10.0 (0x0064 is 100 tenths) instead of 20.0.
    std::this_thread::sleep_for(50ms);
    AnswerWith({}, {0xE4, 0x00, 0xC8, 0x00, 0x28});  // 20.0 dBm
    ASSERT_TRUE(unit.RequestReading(power, temperature, battery));
    EXPECT_DOUBLE_EQ(power, 20.0);
}

TEST_F(UnitRequests, WriteParametersSendsTheBlockAndAlwaysSaysTrue)
{
    const UnitParameterBlock block = {0x12, 0x13, 0x25, 0x11, 0x21, 10, 5, 0, 0xFB};
    ASSERT_TRUE(unit.WriteParameters(block));
    EXPECT_EQ(device->Writes().back(),
              Framed({0xE3, 0x12, 0x13, 0x25, 0x11, 0x21, 10, 5, 0, 0xFB}));

    ASSERT_TRUE(unit.CloseDevice());
    // With the device closed nothing can be sent, yet the result is still true;
    // m_bWriteAcknowledged is what tells a caller that the unit answered.
    EXPECT_TRUE(unit.WriteParameters(block));
}

}  // namespace

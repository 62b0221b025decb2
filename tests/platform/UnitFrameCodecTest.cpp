/*
 * Checks the framing of payloads on the wire in both directions, and the payload of a reading. A
 * frame opens with 11 12 and closes with 11 13, and a payload byte 11 travels as 11 14. The
 * decoder keeps its state between calls to Feed and hands each complete payload to a callback, so
 * the tests collect payloads in a list and compare the whole list.
 */
#include <gtest/gtest.h>

#include "platform/SimulatedUnit.h"
#include "platform/UnitFrameCodec.h"

using Bytes = std::vector<std::uint8_t>;
using zantrel::EncodeUnitFrame;
using zantrel::UnitFrameDecoder;

namespace {

// Uses a fresh decoder for each stream, so nothing carries over between cases. A frame that is not
// completed adds nothing to the result.
std::vector<Bytes> DecodeAll(const Bytes& stream)
{
    UnitFrameDecoder decoder;
    std::vector<Bytes> payloads;
    decoder.Feed(stream.data(), stream.size(),
                 [&](const Bytes& payload) { payloads.push_back(payload); });
    return payloads;
}

}  // namespace

TEST(UnitFrameCodec, EncodesWithStuffingAndDecodesBack)
{
    // Only 0x11 is stuffed. In the last case E2 11 11 12 becomes E2 11 14 11 14 12, with the 12
    // left as it is.
    const struct {
        Bytes payload;
        Bytes frame;
    } cases[] = {
        {{0xE4}, {0x11, 0x12, 0xE4, 0x11, 0x13}},
        {{0x11}, {0x11, 0x12, 0x11, 0x14, 0x11, 0x13}},
        {{0x13}, {0x11, 0x12, 0x13, 0x11, 0x13}},
        {{}, {0x11, 0x12, 0x11, 0x13}},
        {{0xE2, 0x11, 0x11, 0x12}, {0x11, 0x12, 0xE2, 0x11, 0x14, 0x11, 0x14, 0x12, 0x11, 0x13}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeUnitFrame(c.payload), c.frame);
        EXPECT_EQ(DecodeAll(c.frame), std::vector<Bytes>{c.payload});
    }
}

TEST(UnitFrameCodec, SkipsNoiseAndDropsBrokenOrOverlongFrames)
{
    // Outside a frame, 11 11 12 still opens one, as the second 11 counts as a new escape. Inside a
    // frame, 11 11 breaks the frame and uses up both bytes, so the 12 after it opens nothing and
    // 43 is lost.
    const struct {
        const char* name;
        Bytes stream;
        std::vector<Bytes> payloads;
    } cases[] = {
        {"noise between frames", {0x00, 0x13, 0x11, 0x11, 0x12, 0x41, 0x11, 0x13, 0x7F}, {{0x41}}},
        {"restart inside a frame", {0x11, 0x12, 0x41, 0x11, 0x12, 0x42, 0x11, 0x13}, {{0x42}}},
        {"malformed escape, lone start after it",
         {0x11, 0x12, 0x41, 0x11, 0x11, 0x12, 0x43, 0x11, 0x13, 0x11, 0x12, 0x44, 0x11, 0x13},
         {{0x44}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeAll(c.stream), c.payloads) << c.name;
    }

    Bytes overlong = {0x11, 0x12};
    overlong.insert(overlong.end(), zantrel::kMaxFramePayload + 1, 0x20);
    // The good frame behind the overlong one shows that the decoder finds its way back.
    overlong.insert(overlong.end(), {0x11, 0x13, 0x11, 0x12, 0xE4, 0x11, 0x13});
    EXPECT_EQ(DecodeAll(overlong), std::vector<Bytes>{{0xE4}});

    Bytes longest = {0x11, 0x12};
    longest.insert(longest.end(), zantrel::kMaxFramePayload, 0x20);
    longest.insert(longest.end(), {0x11, 0x13});
    ASSERT_EQ(DecodeAll(longest).size(), 1u);
}

TEST(UnitFrameCodec, FrameSplitAtEveryByteIsDeliveredWhole)
{
    const Bytes frame = EncodeUnitFrame(Bytes{0xE4, 0x96, 0x11, 0xFE, 0x3C});
    // Both ends are included, so one of the two calls gets zero bytes there. Other splits fall
    // between an 11 and the byte that gives it its meaning.
    for (std::size_t split = 0; split <= frame.size(); ++split) {
        UnitFrameDecoder decoder;
        std::vector<Bytes> payloads;
        auto collect = [&](const Bytes& payload) { payloads.push_back(payload); };
        decoder.Feed(frame.data(), split, collect);
        decoder.Feed(frame.data() + split, frame.size() - split, collect);
        EXPECT_EQ(payloads, (std::vector<Bytes>{{0xE4, 0x96, 0x11, 0xFE, 0x3C}})) << split;
    }
}

TEST(ReadingPayload, EncodesBatteryPowerAndTemperatureWithinTheirFields)
{
    // The battery goes in steps of 4, so 600 is 150 or 0x96. Power is in tenths of a dBm, low byte
    // first: -300 is 0xFED4, sent as D4 FE.
    EXPECT_EQ(zantrel::MakeReadingPayload(-30.0, 25.0, 600.0),
              (Bytes{0xE4, 0x96, 0xD4, 0xFE, 0x3C}));
    EXPECT_EQ(zantrel::MakeReadingPayload(12.3, -50.0, 0.0), (Bytes{0xE4, 0x00, 0x7B, 0x00, 0x00}));
    // Out-of-range values are held at the ends of their fields, never wrapped.
    EXPECT_EQ(zantrel::MakeReadingPayload(1e6, 1000.0, 5000.0),
              (Bytes{0xE4, 0xFF, 0xFF, 0x7F, 0xFF}));
    EXPECT_EQ(zantrel::MakeReadingPayload(-1e6, -100.0, -4.0),
              (Bytes{0xE4, 0x00, 0x00, 0x80, 0x00}));
}

/*
 * Pins down the byte format of a frame in both directions. A frame opens with 11 12 and closes
 * with 11 13, and a payload byte 11 travels as 11 14. The encoder tests compare exact bytes, while
 * the decoder tests feed streams to a recording link and check the delivered payloads and, in
 * some, the count of refused frames. No worker or device is involved, so each feed is decoded
 * before the checks run.
 */
#include <gtest/gtest.h>

#include "link/FrameCodec.h"
#include "link/LinkProbes.h"

namespace {

using linktest::Bytes;
using linktest::RecordingLink;

TEST(FrameEncoder, StuffsOnlyTheEscapeByte)
{
    struct Case {
        Bytes payload;
        Bytes frame;
    };
    // 12, 13 and 14 have a meaning only right after 11, so they go out unchanged.
    const Case cases[] = {
        {{0xE4}, {0x11, 0x12, 0xE4, 0x11, 0x13}},
        {{0x11}, {0x11, 0x12, 0x11, 0x14, 0x11, 0x13}},
        {{0x12, 0x13, 0x14}, {0x11, 0x12, 0x12, 0x13, 0x14, 0x11, 0x13}},
        {{}, {0x11, 0x12, 0x11, 0x13}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeFrame(c.payload.data(), c.payload.size()), c.frame);
        EXPECT_EQ(EncodedFrameSize(c.payload.data(), c.payload.size()), c.frame.size());
    }
}

TEST(FrameDecoder, DeliversWhatTheStreamHoldsAndCountsTheFramesItRefuses)
{
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<Bytes> frames;
        std::uint64_t refused;  // frames begun and lost; noise between frames is none
    };
    // An escape pending outside a frame survives a second 11, so 11 11 12 starts a frame. Inside a
    // frame 11 11 abandons it and the escape is spent: the following 12 is noise, and so is the
    // rest up to 11 13.
    const Case cases[] = {
        {"plain", {0x11, 0x12, 0xE4, 0x11, 0x13}, {{0xE4}}, 0},
        {"unstuffed 13", {0x11, 0x12, 0x13, 0x11, 0x13}, {{0x13}}, 0},
        {"stuffed 11", {0x11, 0x12, 0x11, 0x14, 0x11, 0x13}, {{0x11}}, 0},
        {"empty frame", {0x11, 0x12, 0x11, 0x13}, {{}}, 0},
        {"noise before start", {0x00, 0x13, 0x12, 0x11, 0x12, 0x41, 0x11, 0x13}, {{0x41}}, 0},
        {"double escape before start", {0x11, 0x11, 0x12, 0x41, 0x11, 0x13}, {{0x41}}, 0},
        {"11 11 abandons, lone 12 is no start",
         {0x11, 0x12, 0x41, 0x11, 0x11, 0x12, 0x42, 0x11, 0x13},
         {},
         1},
        {"restart inside a frame", {0x11, 0x12, 0x41, 0x11, 0x12, 0x42, 0x11, 0x13}, {{0x42}}, 1},
        {"malformed escape", {0x11, 0x12, 0x41, 0x11, 0x00, 0x11, 0x13}, {}, 1},
        {"two frames in order",
         {0x11, 0x12, 0x01, 0x11, 0x13, 0xAA, 0x11, 0x12, 0x02, 0x11, 0x13},
         {{0x01}, {0x02}},
         0},
    };
    for (const Case& c : cases) {
        RecordingLink link;
        link.Feed(c.stream);
        EXPECT_EQ(link.log.Payloads(), c.frames) << c.name;
        EXPECT_EQ(link.RefusedFrames(), c.refused) << c.name;
    }
}

TEST(FrameDecoder, FrameSplitAtEveryByteIsDeliveredWhole)
{
    // The two 11 bytes make this 13 bytes on the wire, so cuts run from 0 to 13. A cut at 4 parts
    // an 11 from its 14, which works only if the pending escape outlives the feed.
    const Bytes payload = {0xE2, 0x11, 0x13, 0x11, 0x12, 0x00, 0xFF};
    const Bytes stream = EncodeFrame(payload.data(), payload.size());
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        RecordingLink link;
        link.Feed(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)));
        link.Feed(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(cut), stream.end()));
        EXPECT_EQ(link.log.Payloads(), std::vector<Bytes>{payload}) << "cut at " << cut;
    }
}

TEST(FrameDecoder, StatusFrameFedMidFrame)
{
    const Bytes status = {0x11, 0x12, 0xF0, 0x11, 0x13};
    {
        // Half a frame collected: it is discarded and the status frame delivered.
        RecordingLink link;
        link.Feed({0x11, 0x12, 0xE4, 0x96});
        link.Feed(status);
        EXPECT_EQ(link.log.Payloads(), std::vector<Bytes>{{0xF0}});
    }
    {
        // An escape pending inside a frame: the status frame's own 11 abandons the frame
        // and nothing is delivered.
        RecordingLink link;
        link.Feed({0x11, 0x12, 0xE4, 0x11});
        // After the first 11 abandons the old frame, 12 F0 11 13 has no start of its own and is
        // noise.
        link.Feed(status);
        EXPECT_TRUE(link.log.Payloads().empty());
    }
}

TEST(FrameDecoder, OversizedFrameIsDroppedUntilTheNextStart)
{
    // The limit applies to the unstuffed payload: at exactly kFrameBufferSize the encoded frame is
    // five bytes longer (four for start and end, one for stuffing) and still arrives.
    for (const std::size_t size : {kFrameBufferSize, kFrameBufferSize + 1, 3 * kFrameBufferSize}) {
        RecordingLink link;
        Bytes big(size, 0x41);
        big[size - 1] = 0x11;  // the last payload byte arrives stuffed
        Bytes stream = EncodeFrame(big.data(), big.size());
        const Bytes next = {0x11, 0x12, 0x42, 0x11, 0x13};
        stream.insert(stream.end(), next.begin(), next.end());
        link.Feed(stream);
        const std::vector<Bytes> frames = link.log.Payloads();
        if (size <= kFrameBufferSize) {
            ASSERT_EQ(frames.size(), 2u);
            EXPECT_EQ(frames[0], big);
        } else {
            // The rest of the oversized frame is noise; only the next frame arrives.
            EXPECT_EQ(frames, std::vector<Bytes>{{0x42}}) << size;
        }
        // An oversized frame is counted once, even at three times the limit.
        EXPECT_EQ(link.RefusedFrames(), size <= kFrameBufferSize ? 0u : 1u) << size;
    }
}

}  // namespace

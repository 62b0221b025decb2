#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "link/FakeDevice.h"
#include "link/LinkProbes.h"

namespace {

using namespace std::chrono_literals;
using linktest::Bytes;
using linktest::Clock;
using linktest::RecordingLink;
using linktest::ScopedFakeBackend;

constexpr char kSerial[] = "CPM00001";
constexpr int kBaud = 19200;

const Bytes kStatusPayload = {0xF0};

std::chrono::milliseconds Since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

class LinkWorker : public ::testing::Test {
protected:
    void SetUp() override
    {
        device->SetDevices({{kSerial, "Corvane Power Meter"}});
        ASSERT_TRUE(link.StartWorker());
    }

    ScopedFakeBackend device;
    RecordingLink link;
};

TEST(BaudDivisor, RoundsTheBaseClockAndKeepsSixteenBits)
{
    const std::pair<int, std::uint16_t> cases[] = {
        {19200, 156}, {9600, 313}, {38400, 78}, {0, 78}, {1, 50880}, {3'000'000, 1},
    };
    for (const auto& [baud, divisor] : cases) {
        EXPECT_EQ(CUSB::BaudDivisor(baud), divisor) << baud;
    }
}

TEST_F(LinkWorker, OpensWritesReceivesAndCloses)
{
    EXPECT_FALSE(link.OpenBySerial("NOSUCH", kBaud));
    EXPECT_FALSE(link.SendFrame(Bytes{0xE4}.data(), 1));

    ASSERT_TRUE(link.OpenBySerial(kSerial, kBaud));
    EXPECT_TRUE(link.m_bAlive);
    EXPECT_EQ(device->LastBaudRate(), 3'000'000u / 156);

    const Bytes payload = {0xE3, 0x11, 0x02};
    ASSERT_TRUE(link.SendFrame(payload.data(), static_cast<unsigned>(payload.size())));
    EXPECT_EQ(device->Writes().back(), (Bytes{0x11, 0x12, 0xE3, 0x11, 0x14, 0x02, 0x11, 0x13}));

    // A frame split over two arrivals, then two frames in one.
    ASSERT_TRUE(device->Push({0x11, 0x12, 0xE4, 0x96}));
    ASSERT_TRUE(device->Push({0xD4, 0x11, 0x13, 0x11, 0x12, 0xE3, 0x11, 0x13}));
    ASSERT_TRUE(link.log.WaitForCount(2, 1s));
    EXPECT_EQ(link.log.Payloads(), (std::vector<Bytes>{{0xE4, 0x96, 0xD4}, {0xE3}}));

    EXPECT_TRUE(link.CloseDevice());
    EXPECT_FALSE(device->IsOpen());
    EXPECT_FALSE(link.CloseDevice());
    EXPECT_FALSE(link.SendFrame(payload.data(), static_cast<unsigned>(payload.size())));
}

TEST_F(LinkWorker, OpeningAgainClosesTheOpenDeviceFirst)
{
    ASSERT_TRUE(link.OpenBySerial(kSerial, kBaud));
    ASSERT_TRUE(link.OpenBySerial(kSerial, kBaud));
    EXPECT_EQ(device->OpenCount(), 2);
    EXPECT_EQ(device->CloseCount(), 1);
    EXPECT_TRUE(device->IsOpen());
}

TEST_F(LinkWorker, ReadIdentity)
{
    // Without a device nothing is read and the last outcome (none yet: success) stands.
    EXPECT_TRUE(link.ReadIdentity());

    device->SetIdentity(true, {"Quenmark", "QM", "Corvane Power Meter", kSerial});
    ASSERT_TRUE(link.OpenBySerial(kSerial, kBaud));
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(link.ReadIdentity());
    EXPECT_GE(Since(start), CUSB::kIdentitySettle);
    EXPECT_EQ(link.m_strSerialNumber, kSerial);
    EXPECT_EQ(link.m_strManufacturer, "Quenmark");

    device->SetIdentity(false);
    EXPECT_FALSE(link.ReadIdentity());
    EXPECT_NE(link.m_nEepromStatus, 0);
    EXPECT_EQ(link.m_strSerialNumber, kSerial);  // a failed read keeps the texts
}

TEST_F(LinkWorker, WatchdogReportsSilenceOnceAboutASecondAfterTheLastCommand)
{
    for (int round = 0; round < 2; ++round) {
        const std::size_t before = link.log.Frames().size();
        EXPECT_FALSE(link.CloseDevice());  // any command counts as traffic
        const Clock::time_point commandDone = Clock::now();
        ASSERT_TRUE(link.log.WaitForCount(before + 1, 2s));
        const linktest::TimedFrame status = link.log.Frames().back();
        EXPECT_EQ(status.bytes, kStatusPayload);
        const auto delay = status.when - commandDone;
        EXPECT_GE(delay, 900ms);
        EXPECT_LE(delay, 1600ms);
        EXPECT_FALSE(link.m_bAlive);
        if (round == 0) {
            // Further silence does not repeat it.
            std::this_thread::sleep_for(800ms);
            EXPECT_EQ(link.log.Frames().size(), before + 1);
        }
    }
}

// The worker is held inside OnFrameReceived while a command and received data both become
// pending; when it is let go it must serve the command first.
class GatedLink : public RecordingLink {
public:
    ~GatedLink() override
    {
        Open();
        StopWorker();
    }
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool WaitUntilHeld(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_held; });
    }

protected:
    void OnFrameReceived(const std::uint8_t* frame, unsigned length) override
    {
        RecordingLink::OnFrameReceived(frame, length);
        std::unique_lock lock(m_mutex);
        m_held = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, 3s, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_open = false;
};

TEST(LinkWorkerOrder, CommandIsServedBeforeReceivedData)
{
    ScopedFakeBackend device;
    device->SetDevices({{kSerial, "Corvane Power Meter"}});
    GatedLink link;
    ASSERT_TRUE(link.StartWorker());
    ASSERT_TRUE(link.OpenBySerial(kSerial, kBaud));

    ASSERT_TRUE(device->Push({0x11, 0x12, 0x01, 0x11, 0x13}));
    ASSERT_TRUE(link.WaitUntilHeld(1s));
    ASSERT_TRUE(device->Push({0x11, 0x12, 0x02, 0x11, 0x13}));
    auto close = std::async(std::launch::async, [&] { return link.CloseDevice(); });
    std::this_thread::sleep_for(100ms);  // the close is now in the mailbox
    link.Open();

    EXPECT_TRUE(close.get());
    // Closed before the second frame was read, so it never arrives.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(link.log.Payloads(), std::vector<Bytes>{{0x01}});
}

TEST_F(LinkWorker, AbandonedCommandKeepsTheMailboxAndItsCompletion)
{
    ASSERT_TRUE(link.OpenBySerial(kSerial, kBaud));
    device->HoldWrites(true);
    const Bytes payload = {0xE4};
    const Clock::time_point start = Clock::now();

    // The first caller gives up after its completion wait; the worker stays in the write.
    auto first = std::async(std::launch::async, [&] { return link.SendFrame(payload.data(), 1); });
    ASSERT_TRUE(device->WaitForWrites(1, 1s));

    // A second caller cannot get the lock while the first waits, then finds the mailbox busy.
    auto second = std::async(std::launch::async, [&] { return link.CloseDevice(); });
    EXPECT_FALSE(first.get());
    EXPECT_GE(Since(start), CUSB::kCompletionWait);
    EXPECT_FALSE(second.get());
    EXPECT_TRUE(device->IsOpen());  // the second command was never posted

    // A third caller waits for the abandoned write to complete and then gets its own result:
    // opening an unknown device fails, although the abandoned write succeeded. Its open
    // still closed the device that was open.
    auto third = std::async(std::launch::async, [&] { return link.OpenBySerial("NOSUCH", kBaud); });
    std::this_thread::sleep_for(200ms);
    device->HoldWrites(false);
    EXPECT_FALSE(third.get());
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(device->CloseCount(), 1);
}

TEST(LinkWorkerStop, WithoutWorkerAtOnceAndWithWorkerClosesTheDevice)
{
    ScopedFakeBackend device;
    device->SetDevices({{kSerial, "Corvane Power Meter"}});
    RecordingLink link;
    EXPECT_TRUE(link.StopWorker());

    ASSERT_TRUE(link.StartWorker());
    EXPECT_FALSE(link.StartWorker());
    ASSERT_TRUE(link.OpenBySerial(kSerial, kBaud));
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(link.StopWorker());
    EXPECT_LT(Since(start), CUSB::kStopWait);
    EXPECT_FALSE(device->IsOpen());
    EXPECT_FALSE(link.m_bAlive);

    // The link can be started again and still works.
    ASSERT_TRUE(link.StartWorker());
    EXPECT_TRUE(link.OpenBySerial(kSerial, kBaud));
}

TEST(LinkWorkerStop, BusyWorkerIsWaitedForNotAbandoned)
{
    ScopedFakeBackend device;
    device->SetDevices({{kSerial, "Corvane Power Meter"}});
    RecordingLink link;
    ASSERT_TRUE(link.StartWorker());
    ASSERT_TRUE(link.OpenBySerial(kSerial, kBaud));
    device->HoldWrites(true);
    const Bytes payload = {0xE4};
    auto sender = std::async(std::launch::async, [&] { return link.SendFrame(payload.data(), 1); });
    ASSERT_TRUE(device->WaitForWrites(1, 1s));

    // The write is released only after the stop's own waits have run out.
    auto releaser = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(CUSB::kMailboxLockWait + CUSB::kStopWait + 500ms);
        device->HoldWrites(false);
    });
    EXPECT_FALSE(link.StopWorker());
    releaser.get();
    EXPECT_FALSE(sender.get());
    EXPECT_FALSE(device->IsOpen());  // the worker closed it on its way out
    EXPECT_TRUE(link.StopWorker());  // nothing left to stop
}

TEST(ResponseSlot, CapturesOnlyTheAwaitedOpcodeAndPassesEveryFrameOn)
{
    RecordingLink link;
    link.Arm(0xE2);
    link.Feed({0x11, 0x12, 0xE4, 0x01, 0x11, 0x13});
    link.Feed({0x11, 0x12, 0x11, 0x13});
    link.Feed({0x11, 0x12, 0xE2, 0x07, 0x11, 0x13});
    link.Feed({0x11, 0x12, 0xE2, 0x08, 0x11, 0x13});  // no longer awaited
    EXPECT_EQ(link.Await(10ms), (Bytes{0xE2, 0x07}));
    EXPECT_EQ(link.log.Payloads().size(), 4u);
}

TEST(ResponseSlot, LateReplyIsNeverHandedToTheNextRequest)
{
    RecordingLink link;
    link.Arm(0xE4);
    EXPECT_FALSE(link.Await(50ms).has_value());
    link.Feed({0x11, 0x12, 0xE4, 0x01, 0x11, 0x13});  // late

    link.Arm(0xE4);
    EXPECT_FALSE(link.Await(50ms).has_value());
    link.Arm(0xE4);
    link.Feed({0x11, 0x12, 0xE4, 0x02, 0x11, 0x13});
    EXPECT_EQ(link.Await(50ms), (Bytes{0xE4, 0x02}));
}

}  // namespace

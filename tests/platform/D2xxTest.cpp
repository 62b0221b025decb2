/*
 * Runs the FT_ calls against fake backends that record what reaches them. The fixture installs two
 * backends; opening a serial number ends in FakeBackend::Open, which keeps the receive queue's
 * address in its FakeLine and hands out a channel writing to that same line. A test then plays the
 * device by appending bytes to the queue or marking it gone, and reads the line to see what was
 * written, set or closed. The line belongs to the backend, so it can still be read after FT_Close.
 * The installed backends are shared by the whole process, hence the reset after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "platform/D2xx.h"
#include "platform/DeviceBackend.h"
#include "platform/Sync.h"

using namespace std::chrono_literals;
using zantrel::AutoResetEvent;
using zantrel::DeviceBackend;
using zantrel::DeviceChannel;
using zantrel::DeviceIdentity;
using zantrel::DeviceInfo;
using zantrel::ReceiveQueue;

namespace {

// What the fake devices share with the test: the queue of the open channel, what was
// written to it and whether it was unplugged.
struct FakeLine {
    // Not owned; null until the first open and replaced at each further one.
    ReceiveQueue* queue = nullptr;
    std::vector<std::uint8_t> written;
    std::uint32_t baud = 0;
    bool dtr = false;
    bool rts = false;
    // Atomic because the test sets it on a second thread while a call on the first may be asking
    // IsGone.
    std::atomic<bool> gone{false};
    bool closed = false;
};

class FakeChannel : public DeviceChannel {
public:
    explicit FakeChannel(FakeLine& line) : m_line(line) {}
    bool SetBaudRate(std::uint32_t baud) override
    {
        m_line.baud = baud;
        return true;
    }
    bool SetLineSignals(bool dtr, bool rts) override
    {
        m_line.dtr = dtr;
        m_line.rts = rts;
        return true;
    }
    bool Write(const std::uint8_t* data, std::size_t count, std::size_t* written,
               std::chrono::milliseconds) override
    {
        // Successive writes add up here, so a test sees the whole byte stream. The full count is
        // reported as written and the timeout plays no part.
        m_line.written.insert(m_line.written.end(), data, data + count);
        *written = count;
        return true;
    }
    bool ReadIdentity(DeviceIdentity& identity) override
    {
        identity.manufacturer = "Quenmark Electronics";
        identity.description = "Corvane Power Meter";
        identity.serialNumber = std::string(100, 'S');  // longer than the identity buffers
        return true;
    }
    bool IsGone() const override { return m_line.gone; }
    void Close() override { m_line.closed = true; }

private:
    FakeLine& m_line;
};

class FakeBackend : public DeviceBackend {
public:
    explicit FakeBackend(std::vector<DeviceInfo> devices) : m_devices(std::move(devices)) {}
    std::vector<DeviceInfo> List() override { return m_devices; }
    zantrel::OpenedChannel Open(const std::string& serialNumber, ReceiveQueue& queue) override
    {
        // Noted so that a test can tell which backend was asked to open and which was left alone.
        openedSerial = serialNumber;
        line.queue = &queue;
        return {std::make_unique<FakeChannel>(line), false};
    }
    FakeLine line;
    std::string openedSerial;

private:
    std::vector<DeviceInfo> m_devices;
};

// Installs three devices over two backends, which the API numbers 0 to 2 in backend order: A1, A2,
// B1. B1's description has 300 characters, more than a listing buffer holds.
class D2xxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_first = std::make_shared<FakeBackend>(
            std::vector<DeviceInfo>{{"A1", "Corvane Power Meter"}, {"A2", "Other"}});
        m_second =
            std::make_shared<FakeBackend>(std::vector<DeviceInfo>{{"B1", std::string(300, 'd')}});
        zantrel::SetDeviceBackends({m_first, m_second});
    }
    void TearDown() override { zantrel::SetDeviceBackends({}); }

    FT_HANDLE Open(const char* serial)
    {
        FT_HANDLE handle = nullptr;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. On failure the caller gets whatever the call left in handle.
        EXPECT_EQ(FT_OpenEx(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
        return handle;
    }

    std::shared_ptr<FakeBackend> m_first;
    std::shared_ptr<FakeBackend> m_second;
};

// FT_ListDevices takes the device index in its pointer argument, so the number itself is cast, not
// its address. Index(0) is therefore a null pointer and still means the first device.
void* Index(std::uintptr_t index)
{
    return reinterpret_cast<void*>(index);
}

}  // namespace

TEST_F(D2xxTest, ListingConcatenatesBackendsInOrderAndCutsLongTexts)
{
    DWORD count = 0;
    ASSERT_EQ(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    EXPECT_EQ(count, 3u);

    // The eight spare bytes lie behind the space the API may fill and show whether it wrote too
    // far.
    char text[FT_LIST_TEXT_SIZE + 8];
    const char* serials[] = {"A1", "A2", "B1"};
    for (std::uintptr_t i = 0; i < 3; ++i) {
        ASSERT_EQ(FT_ListDevices(Index(i), text, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
                  FT_OK);
        EXPECT_STREQ(text, serials[i]);
    }
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(FT_ListDevices(Index(2), text, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION), FT_OK);
    // 300 characters are cut to 255, which leaves the last of the 256 bytes for the terminator.
    EXPECT_EQ(std::strlen(text), 255u);
    EXPECT_EQ(text[FT_LIST_TEXT_SIZE], 'x');  // nothing written past the 256 bytes

    EXPECT_EQ(FT_ListDevices(Index(3), text, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
              FT_DEVICE_NOT_FOUND);
    // When counting, the first argument is where the count goes, so null is refused there,
    // although with FT_LIST_BY_INDEX it would name device 0.
    EXPECT_EQ(FT_ListDevices(nullptr, nullptr, FT_LIST_NUMBER_ONLY), FT_INVALID_PARAMETER);
    EXPECT_EQ(FT_ListDevices(Index(0), nullptr, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
              FT_INVALID_PARAMETER);
}

TEST_F(D2xxTest, OpenFindsTheBackendThatListsTheSerial)
{
    FT_HANDLE handle = Open("B1");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(m_second->openedSerial, "B1");
    EXPECT_TRUE(m_first->openedSerial.empty());
    EXPECT_EQ(FT_Close(handle), FT_OK);
    EXPECT_TRUE(m_second->line.closed);

    // Starts as a non-null value to show that a failed open sets the handle to null.
    FT_HANDLE none = reinterpret_cast<FT_HANDLE>(1);
    EXPECT_EQ(FT_OpenEx(const_cast<char*>("ZZ"), FT_OPEN_BY_SERIAL_NUMBER, &none),
              FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(none, nullptr);
}

TEST_F(D2xxTest, ReadTakesQueuedBytesAndWaitsBoundedForTheRest)
{
    FT_HANDLE handle = Open("A1");
    ASSERT_EQ(FT_SetTimeouts(handle, 100, 100), FT_OK);
    AutoResetEvent rx;
    const std::uint8_t early[] = {1, 2, 3};
    m_first->line.queue->Append(early, sizeof early);
    // Bytes waiting at registration are announced at once.
    ASSERT_EQ(FT_SetEventNotification(handle, FT_EVENT_RXCHAR, &rx), FT_OK);
    EXPECT_TRUE(rx.TryTake());

    DWORD queued = 0;
    ASSERT_EQ(FT_GetStatus(handle, &queued, nullptr, nullptr), FT_OK);
    EXPECT_EQ(queued, 3u);

    std::uint8_t buffer[8] = {};
    DWORD got = 0;
    const auto start = std::chrono::steady_clock::now();
    // Five bytes are asked for and three are queued. The read waits out the full 100 ms for the
    // other two, then returns the three with FT_OK: a short read is not an error, so callers must
    // look at the count.
    ASSERT_EQ(FT_Read(handle, buffer, 5, &got), FT_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(buffer[2], 3);

    std::thread late([&] {
        std::this_thread::sleep_for(20ms);
        const std::uint8_t more[] = {4, 5};
        m_first->line.queue->Append(more, sizeof more);
    });
    // The limit is now far longer than the 20 ms pause, so the read has to block until the late
    // bytes come and then return them.
    ASSERT_EQ(FT_SetTimeouts(handle, 2000, 100), FT_OK);
    ASSERT_EQ(FT_Read(handle, buffer, 2, &got), FT_OK);
    late.join();
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(buffer[1], 5);
    // The event was taken once above and resets itself when taken, so it can be set here only
    // because the late bytes announced themselves.
    EXPECT_TRUE(rx.TryTake());
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

TEST_F(D2xxTest, WritesSignalsBaudAndIdentityReachTheChannel)
{
    FT_HANDLE handle = Open("A1");
    const std::uint8_t frame[] = {0x11, 0x12, 0xE2, 0x11, 0x13};
    DWORD written = 0;
    ASSERT_EQ(FT_Write(handle, frame, sizeof frame, &written), FT_OK);
    EXPECT_EQ(written, sizeof frame);
    EXPECT_EQ(m_first->line.written, std::vector<std::uint8_t>(frame, frame + sizeof frame));

    // The rate is 3,000,000 divided by the divisor: 3,000,000 / 156 is 19230.77, cut to 19230. A
    // divisor of 0 gives no rate and is refused.
    ASSERT_EQ(FT_SetDivisor(handle, 156), FT_OK);
    EXPECT_EQ(m_first->line.baud, 19230u);  // the backend rounds to a standard rate
    EXPECT_EQ(FT_SetDivisor(handle, 0), FT_INVALID_PARAMETER);
    EXPECT_EQ(FT_SetDataCharacteristics(handle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE), FT_OK);
    EXPECT_EQ(FT_SetFlowControl(handle, FT_FLOW_NONE, 0, 0), FT_OK);
    ASSERT_EQ(FT_SetDtr(handle), FT_OK);
    ASSERT_EQ(FT_SetRts(handle), FT_OK);
    EXPECT_TRUE(m_first->line.dtr && m_first->line.rts);
    // The channel gets both signals in one call, so clearing DTR must send the current RTS along;
    // otherwise RTS would drop with it.
    ASSERT_EQ(FT_ClrDtr(handle), FT_OK);
    EXPECT_FALSE(m_first->line.dtr);
    EXPECT_TRUE(m_first->line.rts);

    char manufacturer[FT_EE_TEXT_SIZE];
    char serial[FT_EE_TEXT_SIZE] = {};
    FT_PROGRAM_DATA data;
    // The caller supplies the text buffers and passes their addresses in. The fake's serial number
    // of 100 characters has to be cut to fit, terminator included.
    data.Manufacturer = manufacturer;
    data.SerialNumber = serial;
    ASSERT_EQ(FT_EE_Read(handle, &data), FT_OK);
    EXPECT_STREQ(manufacturer, "Quenmark Electronics");
    EXPECT_EQ(std::strlen(serial), static_cast<std::size_t>(FT_EE_TEXT_SIZE - 1));
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

TEST_F(D2xxTest, GoneDeviceFailsEveryCallAndCloseStillReleases)
{
    FT_HANDLE handle = Open("A1");
    AutoResetEvent rx;
    ASSERT_EQ(FT_SetEventNotification(handle, FT_EVENT_RXCHAR, &rx), FT_OK);
    // Five seconds is far beyond the 30 ms until the unplug, so a read that ends within two
    // seconds was woken by it.
    ASSERT_EQ(FT_SetTimeouts(handle, 5000, 100), FT_OK);
    std::thread unplug([&] {
        std::this_thread::sleep_for(30ms);
        // The flag is set before the queue wakes the reader, so a reader that then asks IsGone
        // gets true.
        m_first->line.gone = true;
        m_first->line.queue->MarkGone();
    });
    std::uint8_t buffer[4];
    DWORD count = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FT_Read(handle, buffer, sizeof buffer, &count), FT_IO_ERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);  // woken, not timed out
    unplug.join();
    EXPECT_TRUE(rx.TryTake());  // the worker is woken to find out

    EXPECT_EQ(FT_GetStatus(handle, &count, nullptr, nullptr), FT_IO_ERROR);
    EXPECT_EQ(FT_Write(handle, buffer, 1, &count), FT_IO_ERROR);
    EXPECT_EQ(FT_SetDtr(handle), FT_IO_ERROR);
    FT_PROGRAM_DATA data;
    EXPECT_EQ(FT_EE_Read(handle, &data), FT_IO_ERROR);
    // Closing a gone device still succeeds and still reaches the channel, so the caller cleans up
    // the same way in both cases.
    EXPECT_EQ(FT_Close(handle), FT_OK);
    EXPECT_TRUE(m_first->line.closed);
}

TEST_F(D2xxTest, NullAndClosedHandlesAreRejected)
{
    DWORD count = 0;
    std::uint8_t byte = 0;
    EXPECT_EQ(FT_Read(nullptr, &byte, 1, &count), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_Write(nullptr, &byte, 1, &count), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_GetStatus(nullptr, &count, nullptr, nullptr), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_SetDivisor(nullptr, 156), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_Close(nullptr), FT_INVALID_HANDLE);
    FT_PROGRAM_DATA data;
    EXPECT_EQ(FT_EE_Read(nullptr, &data), FT_INVALID_HANDLE);

    FT_HANDLE handle = Open("A1");
    ASSERT_EQ(FT_Close(handle), FT_OK);
    // The variable keeps its old non-null value after closing, so the API has to recognise the
    // handle as closed; a null check would not catch it.
    EXPECT_EQ(FT_Close(handle), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_Write(handle, &byte, 1, &count), FT_INVALID_HANDLE);
}

// Listing on one thread while another drives an open device, as the UI and the link worker do.
TEST_F(D2xxTest, ListingWhileAnotherThreadUsesAHandle)
{
    FT_HANDLE handle = Open("A1");
    // Each read asks for 16 bytes while about one is queued, so it runs into its timeout. One
    // millisecond keeps the worker going round quickly, and the short reads still count as FT_OK.
    ASSERT_EQ(FT_SetTimeouts(handle, 1, 100), FT_OK);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        std::uint8_t buffer[16];
        DWORD count = 0;
        while (!stop) {
            const std::uint8_t byte = 0x42;
            m_first->line.queue->Append(&byte, 1);
            EXPECT_EQ(FT_Read(handle, buffer, sizeof buffer, &count), FT_OK);
        }
    });
    char text[FT_LIST_TEXT_SIZE];
    for (int i = 0; i < 200; ++i) {
        DWORD count = 0;
        ASSERT_EQ(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
        ASSERT_EQ(FT_ListDevices(Index(1), text, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION), FT_OK);
    }
    // The worker must have ended before the handle is closed, or its next read would meet a closed
    // handle and fail the test.
    stop = true;
    worker.join();
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

/*
 * Exercises the serial backend through the FT_ calls, with a simulated unit answering at the far
 * end of a pseudo-terminal. The fixture creates the unit, names its port in the environment and
 * installs the serial backend alone; OpenPort then sets the port up as a link would. Send encodes
 * a payload into a frame, and ReceivePayload waits on the event, drains the receive queue through
 * the decoder and hands out one payload at a time. A test that closes the handle itself sets it to
 * null, so that TearDown does not close it again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/D2xx.h"
#include "platform/HostRead.h"
#include "platform/PseudoTerminalUnit.h"
#include "platform/SerialBackend.h"
#include "platform/SerialChannel.h"
#include "platform/Sync.h"
#include "platform/UnitFrameCodec.h"
#include "platform/UnitOnNode.h"

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

TEST(SerialBaudRate, DivisorRatesMapToTheNearestStandardRate)
{
    // The divisions cut to whole numbers: 3,000,000 / 156 is 19230 and maps to 19200, 3,000,000 /
    // 313 is 9584 and maps to 9600. The last two cases lie outside the range: 3,000,000 / 50880 is
    // 58, which goes up to 1200, and 5,000,000 comes down to 3,000,000.
    const struct {
        std::uint32_t asked;
        std::uint32_t standard;
    } cases[] = {
        {3'000'000 / 156, 19200}, {3'000'000 / 313, 9600},   {3'000'000 / 78, 38400},
        {3'000'000 / 26, 115200}, {3'000'000 / 50880, 1200}, {5'000'000, 3'000'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zantrel::NearestStandardBaudRate(c.asked), c.standard) << c.asked;
    }
}

namespace {

// A unit played on a pseudo-terminal named in ZANTREL_PORTS, reached through the device API
// with only the serial backend installed.
class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zantrel::SimulatedUnitConfig config;
        // No readings on its own account, so that a test sees answers only, until it sets a rate.
        config.readingsPerSecond = 0;
        std::string error;
        m_player = zantrel::PseudoTerminalUnit::Create(config, error);
        ASSERT_NE(m_player, nullptr) << error;
        m_path = m_player->PortPath();
        // The list is separated by colons and holds a path that does not exist, an empty entry and
        // the real port.
        setenv(zantrel::kPortsVariable, ("/nonexistent/port::" + m_path).c_str(), 1);
        zantrel::SetDeviceBackends({std::make_shared<zantrel::SerialBackend>()});
    }
    void TearDown() override
    {
        // The port is closed while its backend is still installed and the unit still plays.
        if (m_handle != nullptr) {
            FT_Close(m_handle);
        }
        zantrel::SetDeviceBackends({});
        unsetenv(zantrel::kPortsVariable);
    }

    void OpenPort()
    {
        ASSERT_EQ(FT_OpenEx(m_path.data(), FT_OPEN_BY_SERIAL_NUMBER, &m_handle), FT_OK);
        ASSERT_EQ(FT_SetDivisor(m_handle, 156), FT_OK);
        ASSERT_EQ(FT_SetDataCharacteristics(m_handle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE),
                  FT_OK);
        ASSERT_EQ(FT_SetFlowControl(m_handle, FT_FLOW_NONE, 0, 0), FT_OK);
        ASSERT_EQ(FT_SetDtr(m_handle), FT_OK);  // no modem lines on a pty: not an error
        ASSERT_EQ(FT_SetRts(m_handle), FT_OK);
        ASSERT_EQ(FT_SetTimeouts(m_handle, 1000, 1000), FT_OK);
        // Registered last without losing anything: bytes already waiting at registration set the
        // event at once.
        ASSERT_EQ(FT_SetEventNotification(m_handle, FT_EVENT_RXCHAR, &m_rx), FT_OK);
    }

    void Send(const Bytes& payload)
    {
        const Bytes frame = zantrel::EncodeUnitFrame(payload);
        DWORD written = 0;
        ASSERT_EQ(FT_Write(m_handle, frame.data(), static_cast<DWORD>(frame.size()), &written),
                  FT_OK);
        ASSERT_EQ(written, frame.size());
    }

    // The next payload from the port, or an empty one after the timeout.
    Bytes ReceivePayload(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_payloads.empty() && std::chrono::steady_clock::now() < deadline) {
            // Waiting in slices of 20 ms lets the loop look at the deadline even when nothing
            // arrives.
            if (!m_rx.Wait(20ms)) {
                continue;
            }
            // One drain can complete several payloads; the surplus stays in m_payloads for the
            // next call, and a frame cut in the middle stays in the decoder.
            if (!DrainReceiveQueue(m_handle, m_decoder,
                                   [this](const Bytes& p) { m_payloads.push_back(p); })) {
                break;
            }
        }
        if (m_payloads.empty()) {
            return {};
        }
        Bytes first = m_payloads.front();
        m_payloads.erase(m_payloads.begin());
        return first;
    }

    std::unique_ptr<zantrel::PseudoTerminalUnit> m_player;
    std::string m_path;
    FT_HANDLE m_handle = nullptr;
    zantrel::AutoResetEvent m_rx;
    zantrel::UnitFrameDecoder m_decoder;
    std::vector<Bytes> m_payloads;
};

}  // namespace

TEST_F(SerialPortTest, NamedPortIsListedWithoutIdentity)
{
    DWORD count = 0;
    ASSERT_EQ(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    ASSERT_GE(count, 1u);
    // Named ports come after any USB ports; the missing path and the empty entry are skipped.
    const auto last = reinterpret_cast<void*>(static_cast<std::uintptr_t>(count - 1));
    char text[FT_LIST_TEXT_SIZE];
    ASSERT_EQ(FT_ListDevices(last, text, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER), FT_OK);
    EXPECT_EQ(text, m_path);
    ASSERT_EQ(FT_ListDevices(last, text, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION), FT_OK);
    EXPECT_STREQ(text, "Corvane Power Meter");

    OpenPort();
    char manufacturer[FT_EE_TEXT_SIZE] = {};
    FT_PROGRAM_DATA data;
    data.Manufacturer = manufacturer;
    // A serial port has no identity memory to read. The error differs from FT_IO_ERROR, so a
    // caller can tell this from a device that is gone.
    EXPECT_EQ(FT_EE_Read(m_handle, &data), FT_EEPROM_READ_FAILED);

    FT_HANDLE second = nullptr;
    // The port is known but already held, so the answer is "not opened" rather than "not found".
    EXPECT_EQ(FT_OpenEx(m_path.data(), FT_OPEN_BY_SERIAL_NUMBER, &second), FT_DEVICE_NOT_OPENED);
}

TEST_F(SerialPortTest, UnitOnThePortAnswersAndStreams)
{
    OpenPort();
    Send({0xE2});
    EXPECT_EQ(ReceivePayload(2s), (Bytes{0xE2, 0x12, 0x13, 0x25, 25, 0x01, 10, 5, 0, 0}));
    // A payload full of escape bytes crosses the line both ways intact.
    const Bytes write = {0xE3, 0x11, 0x11, 0x12, 0x13, 0x14, 0x11, 0x00, 0xFF, 0x11};
    Send(write);
    EXPECT_EQ(ReceivePayload(2s), Bytes{0xE3});
    // The unit's own record shows the payloads as decoded at the far end, which checks the sending
    // direction apart from the reply.
    EXPECT_EQ(m_player->Unit().ReceivedPayloads(), (std::vector<Bytes>{{0xE2}, write}));

    // The reading is fixed before the rate is raised, so the first streamed payload already has
    // these bytes.
    m_player->Unit().SetFixedReading(Bytes{0xE4, 0x96, 0xD4, 0xFE, 0x3C});
    m_player->Unit().SetReadingsPerSecond(20);
    EXPECT_EQ(ReceivePayload(2s), (Bytes{0xE4, 0x96, 0xD4, 0xFE, 0x3C}));
    EXPECT_EQ(ReceivePayload(2s), (Bytes{0xE4, 0x96, 0xD4, 0xFE, 0x3C}));
}

TEST_F(SerialPortTest, PortReopenedAfterCloseStillWorks)
{
    OpenPort();
    Send({0xE2});
    EXPECT_FALSE(ReceivePayload(2s).empty());
    ASSERT_EQ(FT_Close(m_handle), FT_OK);
    m_handle = nullptr;
    std::this_thread::sleep_for(150ms);  // the player sees the hang-up in between
    // Payloads and half a frame left from the first session would otherwise mix with the reply
    // expected from the second.
    m_payloads.clear();
    m_decoder.Reset();
    OpenPort();
    Send({0xE2});
    EXPECT_EQ(ReceivePayload(2s).size(), 10u);
}

TEST_F(SerialPortTest, PortThatHangsUpFailsEveryCallAndLeavesTheList)
{
    OpenPort();
    m_player->Unit().SetReadingsPerSecond(50);
    EXPECT_FALSE(ReceivePayload(2s).empty());
    m_player->Stop();  // the far end goes away, as an unplugged converter does

    const auto deadline = std::chrono::steady_clock::now() + 3s;
    std::uint8_t buffer[64];
    DWORD got = 0;
    FT_STATUS status = FT_OK;
    // Bytes that came in before the hang-up may still be read with FT_OK, so the test reads on
    // until the failure shows, for three seconds at most.
    while (status == FT_OK && std::chrono::steady_clock::now() < deadline) {
        status = FT_Read(m_handle, buffer, sizeof buffer, &got);
    }
    EXPECT_EQ(status, FT_IO_ERROR);
    EXPECT_EQ(FT_Write(m_handle, buffer, 1, &got), FT_IO_ERROR);
    DWORD queued = 0;
    EXPECT_EQ(FT_GetStatus(m_handle, &queued, nullptr, nullptr), FT_IO_ERROR);

    char text[FT_LIST_TEXT_SIZE];
    DWORD count = 0;
    ASSERT_EQ(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    for (DWORD i = 0; i < count; ++i) {
        ASSERT_EQ(FT_ListDevices(reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)), text,
                                 FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
                  FT_OK);
        EXPECT_NE(text, m_path);
    }
    EXPECT_EQ(FT_Close(m_handle), FT_OK);
    m_handle = nullptr;
}

TEST_F(SerialPortTest, UnitPluggedInAgainOnTheSameNodeIsListedAgain)
{
    const std::string node = m_player->PortPath();
    OpenPort();
    m_player->Stop();
    std::uint8_t buffer[64];
    DWORD got = 0;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    // Reads until the port reports the loss, so that it is closed as a gone device and not as a
    // working one.
    while (FT_Read(m_handle, buffer, sizeof buffer, &got) == FT_OK &&
           std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_EQ(FT_Close(m_handle), FT_OK);
    m_handle = nullptr;

    // Plugged in again on the node it had. Nobody listed the ports in between.
    std::string error;
    zantrel::SimulatedUnitConfig quiet;
    quiet.readingsPerSecond = 0;
    // The old player must go first: the assignment below would otherwise destroy it only after the
    // new one had been set up on the same node.
    m_player.reset();
    m_player = PlayUnitOnNode(node, quiet, error);
    ASSERT_NE(m_player, nullptr) << error;

    char text[FT_LIST_TEXT_SIZE];
    DWORD count = 0;
    bool listed = false;
    ASSERT_EQ(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    for (DWORD i = 0; i < count; ++i) {
        ASSERT_EQ(FT_ListDevices(reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)), text,
                                 FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
                  FT_OK);
        listed = listed || m_path == text;
    }
    EXPECT_TRUE(listed);
    // Being listed is not enough; the port must also open and answer with the opcode and its nine
    // parameter bytes.
    OpenPort();
    Send({0xE2});
    EXPECT_EQ(ReceivePayload(2s).size(), 10u);
}

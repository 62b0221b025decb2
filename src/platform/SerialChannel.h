// An open serial port (a USB serial converter, or a pseudo-terminal named in ZANTREL_PORTS),
// driven with termios: raw 8N1, no flow control. A reader thread waits on the port with
// poll and appends what arrives to the receive queue. A hang-up or an I/O error means the
// port has gone (unplugged): the queue is marked gone and every later call fails.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/DeviceBackend.h"

namespace zantrel {

// The standard rate nearest to the one asked for (3 000 000 / 156 = 19230 gives 19200).
std::uint32_t NearestStandardBaudRate(std::uint32_t baud);

class SerialChannel : public DeviceChannel {
public:
    using Handler = std::function<void()>;

    // Null when the port cannot be opened or configured, with `inUse` set when another
    // program holds it. onGone runs once when the port goes away; onClosed once the port is
    // closed.
    static std::unique_ptr<SerialChannel> Open(const std::string& path,
                                               std::optional<DeviceIdentity> identity,
                                               ReceiveQueue& queue, Handler onGone,
                                               Handler onClosed, bool& inUse);
    ~SerialChannel() override;

    bool SetBaudRate(std::uint32_t baud) override;
    bool SetLineSignals(bool dtr, bool rts) override;
    bool Write(const std::uint8_t* data, std::size_t count, std::size_t* written,
               std::chrono::milliseconds timeout) override;
    bool ReadIdentity(DeviceIdentity& identity) override;
    bool IsGone() const override;
    void Close() override;

private:
    SerialChannel(int fd, int wakeRead, int wakeWrite, std::optional<DeviceIdentity> identity,
                  ReceiveQueue& queue, Handler onGone, Handler onClosed);
    void ReadLoop();
    void MarkGone();

    int m_fd;
    int m_wakeRead;  // a pipe that ends the reader's poll at once on Close
    int m_wakeWrite;
    std::optional<DeviceIdentity> m_identity;  // none: a port without identity memory
    ReceiveQueue& m_queue;
    Handler m_onGone;
    Handler m_onClosed;
    std::atomic<bool> m_bGone{false};
    std::atomic<bool> m_bClosed{false};
    std::thread m_reader;
};

}  // namespace zantrel

#include "platform/PseudoTerminalUnit.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace zantrel {

namespace {

// Bound of one wait for bytes from the port, and so of how long Stop takes.
constexpr int kPollMs = 100;
// While nobody has the port open the master reports a hang-up at once on every poll; this
// pause keeps that from spinning.
constexpr auto kIdlePause = std::chrono::milliseconds(50);
constexpr std::size_t kMasterReadChunk = 4096;

}  // namespace

std::unique_ptr<PseudoTerminalUnit> PseudoTerminalUnit::Create(SimulatedUnitConfig config,
                                                               std::string& error)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        error = std::string("posix_openpt: ") + std::strerror(errno);
        return nullptr;
    }
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name)) {
        error = std::string("pseudo-terminal set-up: ") + std::strerror(errno);
        ::close(master);
        return nullptr;
    }
    // The unit's output must never block its thread when nobody reads the port.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<PseudoTerminalUnit>(
        new PseudoTerminalUnit(master, name, std::move(config)));
}

PseudoTerminalUnit::PseudoTerminalUnit(int master, std::string portPath, SimulatedUnitConfig config)
    : m_master(master), m_portPath(std::move(portPath)), m_unit(std::move(config))
{
    m_unit.Attach([this](const std::uint8_t* data, std::size_t count) { SendToPort(data, count); },
                  nullptr);
    m_reader = std::thread([this] { ReadLoop(); });
}

PseudoTerminalUnit::~PseudoTerminalUnit()
{
    Stop();
}

void PseudoTerminalUnit::Stop()
{
    if (m_bStop.exchange(true)) {
        return;
    }
    m_reader.join();
    m_unit.Detach();
    ::close(m_master);
}

void PseudoTerminalUnit::SendToPort(const std::uint8_t* data, std::size_t count)
{
    std::size_t sent = 0;
    while (sent < count) {
        const ssize_t written = ::write(m_master, data + sent, count - sent);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // nobody reads the port, or its buffer is full: the rest is lost
        }
    }
}

void PseudoTerminalUnit::ReadLoop()
{
    std::array<std::uint8_t, kMasterReadChunk> buffer{};
    while (!m_bStop) {
        pollfd fds = {m_master, POLLIN, 0};
        const int ready = ::poll(&fds, 1, kPollMs);
        if (ready <= 0) {
            continue;
        }
        if ((fds.revents & POLLIN) != 0) {
            const ssize_t count = ::read(m_master, buffer.data(), buffer.size());
            if (count > 0) {
                m_unit.ReceiveFromHost(buffer.data(), static_cast<std::size_t>(count));
                continue;
            }
        }
        // The other side has closed the port (EIO, hang-up): wait for it to come back.
        std::this_thread::sleep_for(kIdlePause);
    }
}

}  // namespace zantrel

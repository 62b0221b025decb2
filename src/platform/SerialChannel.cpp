#include "platform/SerialChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

namespace zantrel {

namespace {

struct BaudEntry {
    std::uint32_t rate;
    speed_t speed;
};

constexpr std::array kStandardRates = {
    BaudEntry{1200, B1200},       BaudEntry{2400, B2400},       BaudEntry{4800, B4800},
    BaudEntry{9600, B9600},       BaudEntry{19200, B19200},     BaudEntry{38400, B38400},
    BaudEntry{57600, B57600},     BaudEntry{115200, B115200},   BaudEntry{230400, B230400},
    BaudEntry{460800, B460800},   BaudEntry{921600, B921600},   BaudEntry{1000000, B1000000},
    BaudEntry{1500000, B1500000}, BaudEntry{2000000, B2000000}, BaudEntry{3000000, B3000000},
};

// The line speed of a fresh port: the unit's.
constexpr std::uint32_t kInitialBaud = 19200;
// How long the reader sleeps at most before it looks at its stop flag again, should the
// wake-up pipe ever fail.
constexpr int kReaderPollMs = 250;
constexpr std::size_t kReadChunk = 4096;

const BaudEntry& NearestEntry(std::uint32_t baud)
{
    return *std::min_element(kStandardRates.begin(), kStandardRates.end(),
                             [baud](const BaudEntry& a, const BaudEntry& b) {
                                 return std::labs(static_cast<long>(a.rate) - baud) <
                                        std::labs(static_cast<long>(b.rate) - baud);
                             });
}

// Errors that mean the port itself is no more, as opposed to a passing condition.
bool IsGoneError(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV || error == EBADF || error == EPIPE;
}

bool Configure(int fd, speed_t speed)
{
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        return false;
    }
    cfmakeraw(&settings);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 0;  // reads never block: the reader thread waits in poll
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

std::uint32_t NearestStandardBaudRate(std::uint32_t baud)
{
    return NearestEntry(baud).rate;
}

std::unique_ptr<SerialChannel> SerialChannel::Open(const std::string& path,
                                                   std::optional<DeviceIdentity> identity,
                                                   ReceiveQueue& queue, Handler onGone,
                                                   Handler onClosed, bool& inUse)
{
    inUse = false;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        inUse = errno == EBUSY;  // another program set the terminal exclusive
        return nullptr;
    }
    // A port is one program's at a time, as serial programs agree: the lock tells another
    // program (also one run by root, whom exclusive mode does not stop) that the port is
    // taken; the exclusive mode keeps out programs that do not ask for the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        inUse = errno == EWOULDBLOCK;
        ::close(fd);
        return nullptr;
    }
    ioctl(fd, TIOCEXCL);  // a terminal that refuses is no reason to fail
    int wake[2];
    if (!Configure(fd, NearestEntry(kInitialBaud).speed) || pipe2(wake, O_CLOEXEC | O_NONBLOCK)) {
        ::close(fd);
        return nullptr;
    }
    tcflush(fd, TCIOFLUSH);
    return std::unique_ptr<SerialChannel>(new SerialChannel(
        fd, wake[0], wake[1], std::move(identity), queue, std::move(onGone), std::move(onClosed)));
}

SerialChannel::SerialChannel(int fd, int wakeRead, int wakeWrite,
                             std::optional<DeviceIdentity> identity, ReceiveQueue& queue,
                             Handler onGone, Handler onClosed)
    : m_fd(fd),
      m_wakeRead(wakeRead),
      m_wakeWrite(wakeWrite),
      m_identity(std::move(identity)),
      m_queue(queue),
      m_onGone(std::move(onGone)),
      m_onClosed(std::move(onClosed))
{
    m_reader = std::thread([this] { ReadLoop(); });
}

SerialChannel::~SerialChannel()
{
    Close();
}

void SerialChannel::Close()
{
    if (m_bClosed.exchange(true)) {
        return;
    }
    const char wake = 0;
    [[maybe_unused]] const auto ignored = ::write(m_wakeWrite, &wake, 1);
    m_reader.join();
    ::close(m_fd);
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
    if (m_onClosed) {
        m_onClosed();
    }
}

void SerialChannel::MarkGone()
{
    if (m_bGone.exchange(true)) {
        return;
    }
    m_queue.MarkGone();
    if (m_onGone) {
        m_onGone();
    }
}

void SerialChannel::ReadLoop()
{
    std::array<std::uint8_t, kReadChunk> buffer{};
    while (!m_bClosed && !m_bGone) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        const int ready = ::poll(fds, 2, kReaderPollMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            MarkGone();
            break;
        }
        if (fds[1].revents != 0 || ready == 0) {
            continue;  // woken to stop, or a quiet turn
        }
        if ((fds[0].revents & POLLIN) != 0) {
            const ssize_t count = ::read(m_fd, buffer.data(), buffer.size());
            if (count > 0) {
                m_queue.Append(buffer.data(), static_cast<std::size_t>(count));
                continue;
            }
            if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            // Readable but nothing to read, or an error: the port has hung up.
            MarkGone();
            break;
        }
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            MarkGone();
            break;
        }
    }
}

bool SerialChannel::SetBaudRate(std::uint32_t baud)
{
    if (IsGone()) {
        return false;
    }
    termios settings{};
    if (tcgetattr(m_fd, &settings) != 0) {
        return false;
    }
    const speed_t speed = NearestEntry(baud).speed;
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    return tcsetattr(m_fd, TCSANOW, &settings) == 0;
}

bool SerialChannel::SetLineSignals(bool dtr, bool rts)
{
    if (IsGone()) {
        return false;
    }
    const int setBits = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    const int clearBits = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    for (const auto& [request, bits] : {std::pair{TIOCMBIS, setBits}, {TIOCMBIC, clearBits}}) {
        if (bits == 0 || ioctl(m_fd, request, &bits) == 0) {
            continue;
        }
        // Pseudo-terminals have no modem lines; that is no failure of the port.
        if (errno != ENOTTY && errno != EINVAL) {
            return false;
        }
    }
    return true;
}

bool SerialChannel::Write(const std::uint8_t* data, std::size_t count, std::size_t* written,
                          std::chrono::milliseconds timeout)
{
    *written = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (*written < count) {
        if (IsGone()) {
            return false;
        }
        const ssize_t sent = ::write(m_fd, data + *written, count - *written);
        if (sent > 0) {
            *written += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && errno != EAGAIN) {
            if (IsGoneError(errno)) {
                MarkGone();
            }
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;  // the line is stuck: the rest stays unsent
        }
        pollfd fds = {m_fd, POLLOUT, 0};
        ::poll(&fds, 1, static_cast<int>(std::min<long long>(left.count(), kReaderPollMs)));
    }
    return true;
}

bool SerialChannel::ReadIdentity(DeviceIdentity& identity)
{
    if (IsGone() || !m_identity) {
        return false;
    }
    identity = *m_identity;
    return true;
}

bool SerialChannel::IsGone() const
{
    return m_bGone || m_bClosed;
}

}  // namespace zantrel

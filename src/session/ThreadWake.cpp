#include "session/ThreadWake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

ThreadWake::ThreadWake(std::function<void()> onWake, QObject* parent)
    : QObject(parent), m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_onWake(std::move(onWake))
{
    // Without its counter the session could not hear from the link at all.
    if (m_fd < 0) throw std::runtime_error("no event counter for waking the session's thread");
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &ThreadWake::OnReadable);
}

ThreadWake::~ThreadWake()
{
    m_notifier.reset();
    ::close(m_fd);
}

void ThreadWake::Wake()
{
    const std::uint64_t one = 1;
    // A full counter (never reached: it holds 2^64 - 2) or an interrupted write only means
    // that a wake-up is already pending.
    while (::write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void ThreadWake::OnReadable()
{
    std::uint64_t count = 0;
    while (::read(m_fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    m_onWake();
}

/*
 * Tells whether a folder may have changed by draining a non-blocking inotify descriptor. If set-up
 * fails, the constructor leaves the descriptor at -1, and TakeChanged then answers true on every
 * call.
 */
#include "platform/DeviceNodeWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace zantrel {

DeviceNodeWatch::DeviceNodeWatch(const std::string& folder, std::chrono::milliseconds fullLookEvery)
    : m_fullLookEvery(fullLookEvery)
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) return;
    if (::inotify_add_watch(m_fd, folder.c_str(),
                            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_ONLYDIR) < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

DeviceNodeWatch::~DeviceNodeWatch()
{
    if (m_fd >= 0) ::close(m_fd);
}

bool DeviceNodeWatch::TakeChanged(Clock::time_point now)
{
    // With an interval of 30 s and the last true at 0 s, a call without notices gives false at 29
    // s and true at 30 s.
    bool changed = m_fd < 0 || !m_bLooked || now - m_lastLook >= m_fullLookEvery;
    if (m_fd >= 0) {
        // Drain every notice: any one of them (an overflow too) means a change.
        alignas(inotify_event) char notices[4096];
        for (;;) {
            const ssize_t got = ::read(m_fd, notices, sizeof notices);
            if (got > 0) {
                changed = true;
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            // An emptied queue ends the loop here with EAGAIN.
            break;
        }
    }
    if (changed) {
        m_bLooked = true;
        m_lastLook = now;
    }
    return changed;
}

}  // namespace zantrel

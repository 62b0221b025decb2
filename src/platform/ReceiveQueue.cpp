#include <algorithm>

#include "platform/DeviceBackend.h"
#include "platform/Sync.h"

namespace zantrel {

void ReceiveQueue::Append(const std::uint8_t* data, std::size_t count)
{
    if (count == 0 || data == nullptr) {
        return;
    }
    std::lock_guard lock(m_mutex);
    m_bytes.insert(m_bytes.end(), data, data + count);
    m_cv.notify_all();
    // Set under the queue lock: once SetNotification(nullptr) has returned, the old event is
    // never touched again, so its owner may destroy it.
    if (m_pEvent != nullptr) {
        m_pEvent->Set();
    }
}

std::size_t ReceiveQueue::Take(std::uint8_t* out, std::size_t maxCount, std::size_t wanted,
                               std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    const std::size_t target = std::min(wanted, maxCount);
    m_cv.wait_for(lock, timeout, [this, target] { return m_bGone || m_bytes.size() >= target; });
    const std::size_t count = std::min(maxCount, m_bytes.size());
    std::copy_n(m_bytes.begin(), count, out);
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
}

std::size_t ReceiveQueue::Size() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes.size();
}

void ReceiveQueue::SetNotification(AutoResetEvent* event)
{
    std::lock_guard lock(m_mutex);
    m_pEvent = event;
    // Bytes that arrived before registration would otherwise never be announced.
    if (m_pEvent != nullptr && !m_bytes.empty()) {
        m_pEvent->Set();
    }
}

void ReceiveQueue::MarkGone()
{
    std::lock_guard lock(m_mutex);
    m_bGone = true;
    m_cv.notify_all();
    // Wake a worker waiting for data, so it finds out at once that the device has gone.
    if (m_pEvent != nullptr) {
        m_pEvent->Set();
    }
}

bool ReceiveQueue::IsGone() const
{
    std::lock_guard lock(m_mutex);
    return m_bGone;
}

}  // namespace zantrel

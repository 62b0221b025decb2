// A lock taken with a deadline, built on a plain mutex and a condition variable. It stands in
// for std::timed_mutex, whose deadline wait goes through a pthread call that ThreadSanitizer
// does not see, so every later unlock would be reported as unlocking an unlocked mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class CTimedLock {
public:
    // Meets the standard's TimedLockable requirements, so std::unique_lock works with it.
    void lock()
    {
        std::unique_lock guard(m_mutex);
        m_released.wait(guard, [this] { return !m_bHeld; });
        m_bHeld = true;
    }
    bool try_lock()
    {
        std::lock_guard guard(m_mutex);
        if (m_bHeld) {
            return false;
        }
        m_bHeld = true;
        return true;
    }
    template <typename Clock, typename Duration>
    bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline)
    {
        std::unique_lock guard(m_mutex);
        if (!m_released.wait_until(guard, deadline, [this] { return !m_bHeld; })) {
            return false;
        }
        m_bHeld = true;
        return true;
    }
    template <typename Rep, typename Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& timeout)
    {
        return try_lock_until(std::chrono::steady_clock::now() + timeout);
    }
    void unlock()
    {
        {
            std::lock_guard guard(m_mutex);
            m_bHeld = false;
        }
        m_released.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_bHeld = false;
};

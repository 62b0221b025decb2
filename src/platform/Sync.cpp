#include "platform/Sync.h"

#include <algorithm>
#include <cassert>

namespace zantrel {

// A thread blocked in WaitForEither. Each event it waits on holds a pointer to it and pokes
// it on Set, so the waiter sleeps on one condition variable of its own while watching two
// events. The event's lock is always taken before the waiter's lock, never the other way.
struct EventWaiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool poked = false;

    void Poke()
    {
        {
            std::lock_guard lock(mutex);
            poked = true;
        }
        cv.notify_one();
    }
};

// Keeps a waiter registered with an event for the lifetime of one WaitForEither call.
class EventWaitRegistration {
public:
    EventWaitRegistration(AutoResetEvent& event, EventWaiter& waiter)
        : m_event(event), m_waiter(waiter)
    {
        std::lock_guard lock(m_event.m_mutex);
        m_event.m_waiters.push_back(&m_waiter);
    }
    ~EventWaitRegistration()
    {
        std::lock_guard lock(m_event.m_mutex);
        std::erase(m_event.m_waiters, &m_waiter);
    }
    EventWaitRegistration(const EventWaitRegistration&) = delete;
    EventWaitRegistration& operator=(const EventWaitRegistration&) = delete;

    // Takes the signal of 'first', else of 'second', with both locked so that a pair that is
    // signalled together always yields 'first'.
    static WaitResult TakeEither(AutoResetEvent& first, AutoResetEvent& second)
    {
        std::scoped_lock lock(first.m_mutex, second.m_mutex);
        if (first.m_bSignalled) {
            first.m_bSignalled = false;
            return WaitResult::First;
        }
        if (second.m_bSignalled) {
            second.m_bSignalled = false;
            return WaitResult::Second;
        }
        return WaitResult::Timeout;
    }

private:
    AutoResetEvent& m_event;
    EventWaiter& m_waiter;
};

AutoResetEvent::~AutoResetEvent()
{
    // Destroying an event that a thread still waits on is a bug of the owner.
    assert(m_waiters.empty());
}

void AutoResetEvent::Set()
{
    std::lock_guard lock(m_mutex);
    m_bSignalled = true;
    m_cv.notify_one();
    for (EventWaiter* waiter : m_waiters) {
        waiter->Poke();
    }
}

void AutoResetEvent::Reset()
{
    std::lock_guard lock(m_mutex);
    m_bSignalled = false;
}

bool AutoResetEvent::Wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    if (!m_cv.wait_for(lock, timeout, [this] { return m_bSignalled; })) {
        return false;
    }
    m_bSignalled = false;
    return true;
}

bool AutoResetEvent::TryTake()
{
    std::lock_guard lock(m_mutex);
    const bool wasSignalled = m_bSignalled;
    m_bSignalled = false;
    return wasSignalled;
}

bool AutoResetEvent::IsSet() const
{
    std::lock_guard lock(m_mutex);
    return m_bSignalled;
}

WaitResult WaitForEither(AutoResetEvent& first, AutoResetEvent& second,
                         std::chrono::milliseconds timeout)
{
    if (&first == &second) {
        return first.Wait(timeout) ? WaitResult::First : WaitResult::Timeout;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    EventWaiter waiter;
    // Registered before the first look, so a Set between the look and the sleep still pokes
    // the waiter and is not lost.
    EventWaitRegistration firstRegistration(first, waiter);
    EventWaitRegistration secondRegistration(second, waiter);
    for (;;) {
        {
            std::lock_guard lock(waiter.mutex);
            waiter.poked = false;
        }
        const WaitResult result = EventWaitRegistration::TakeEither(first, second);
        if (result != WaitResult::Timeout) {
            return result;
        }
        std::unique_lock lock(waiter.mutex);
        if (!waiter.cv.wait_until(lock, deadline, [&waiter] { return waiter.poked; })) {
            // Last look, with the waiter's lock released: an event lock is never taken
            // while holding it.
            lock.unlock();
            return EventWaitRegistration::TakeEither(first, second);
        }
    }
}

}  // namespace zantrel

// Synchronisation primitives of the link: auto-reset events and a single wait on two events.
// Standard C++ only; every wait takes a bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace zantrel {

struct EventWaiter;  // private to Sync.cpp: one thread blocked in WaitForEither

// An event that stays signalled until exactly one waiter takes it, then resets itself.
class AutoResetEvent {
public:
    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;
    ~AutoResetEvent();

    void Set();
    void Reset();
    // True when the event was signalled within the timeout; the signal is consumed.
    bool Wait(std::chrono::milliseconds timeout);
    // Consumes the signal if it is there; never blocks.
    bool TryTake();
    bool IsSet() const;

private:
    friend class EventWaitRegistration;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bSignalled = false;
    std::vector<EventWaiter*> m_waiters;
};

enum class WaitResult { First, Second, Timeout };

// Waits until one of the two events is signalled or the timeout passes. When both are
// signalled, the first one wins and the second keeps its signal for the next wait.
WaitResult WaitForEither(AutoResetEvent& first, AutoResetEvent& second,
                         std::chrono::milliseconds timeout);

}  // namespace zantrel

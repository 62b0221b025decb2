// Wakes the thread of an object from any other thread. The waking thread only writes to an
// event counter of the kernel; a socket notifier on the woken thread reads it and calls back
// there. No Qt object crosses between the threads, so what the callback then takes it takes
// under the caller's own lock, where a race detector sees the hand-over. Wakes that come
// before the woken thread gets round to them make one callback.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

class ThreadWake : public QObject {
    Q_OBJECT
public:
    // `onWake` runs on the thread of `parent` (this object's thread).
    explicit ThreadWake(std::function<void()> onWake, QObject* parent = nullptr);
    ~ThreadWake() override;
    ThreadWake(const ThreadWake&) = delete;
    ThreadWake& operator=(const ThreadWake&) = delete;

    // Any thread.
    void Wake();

private:
    void OnReadable();

    int m_fd;
    std::function<void()> m_onWake;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

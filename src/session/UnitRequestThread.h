// The thread on which a session talks with its unit whenever it must wait for an answer:
// connecting, a setup and its acknowledgements. Its jobs run one after the other, so the
// unit hears one conversation at a time, and the thread of the session (a front end's) never
// waits. Every wait inside a job is bounded; Stop asks the running job to end at its next
// wait and drops the jobs not yet started.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

class UnitRequestThread {
public:
    using Job = std::function<void(std::stop_token stop)>;

    UnitRequestThread();
    ~UnitRequestThread();
    UnitRequestThread(const UnitRequestThread&) = delete;
    UnitRequestThread& operator=(const UnitRequestThread&) = delete;

    // Queues a job; false once the thread is stopping.
    bool Post(Job job);
    // Asks the running job to end and drops the waiting ones; does not wait.
    void RequestStop();
    // RequestStop, then waits for the thread to end (as long as the running job's current
    // wait, which is bounded).
    void Stop();

private:
    void Run(std::stop_token stop);

    std::mutex m_mutex;
    std::condition_variable_any m_posted;
    std::deque<Job> m_jobs;
    std::jthread m_thread;
};

// Sleeps for `duration` unless a stop is asked for first; false when it was.
bool SleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds duration);

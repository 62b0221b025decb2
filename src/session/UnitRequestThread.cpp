/*
 * Runs queued jobs one after the other on a thread that starts with the object. Post appends under
 * the mutex, and Run takes from the front and calls the job with the mutex released, so posting
 * never waits for a conversation.
 */
#include "session/UnitRequestThread.h"

UnitRequestThread::UnitRequestThread() : m_thread([this](std::stop_token stop) { Run(stop); }) {}

UnitRequestThread::~UnitRequestThread()
{
    Stop();
}

bool UnitRequestThread::Post(Job job)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_thread.get_stop_token().stop_requested()) return false;
        m_jobs.push_back(std::move(job));
    }
    m_posted.notify_one();
    return true;
}

void UnitRequestThread::RequestStop()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.clear();
    }
    m_thread.request_stop();
}

void UnitRequestThread::Stop()
{
    RequestStop();
    if (m_thread.joinable()) m_thread.join();
}

void UnitRequestThread::Run(std::stop_token stop)
{
    while (true) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // A stop wakes this wait too; it gives false only when a stop was asked for and the
            // queue is empty.
            if (!m_posted.wait(lock, stop, [this] { return !m_jobs.empty(); })) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job(stop);
    }
}

bool SleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds duration)
{
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate never holds, so only the timeout or a stop ends the wait.
    never.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

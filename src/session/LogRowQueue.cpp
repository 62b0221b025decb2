/*
 * Passes entries in order from the pushing threads to the one that takes them, under one mutex.
 * Closing refuses new entries but lets Take drain the rest.
 */
#include "session/LogRowQueue.h"

LogRowQueue::LogRowQueue(std::size_t textLimit) : m_textLimit(textLimit) {}

bool LogRowQueue::PushRow(Row row)
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        // m_waitingText never exceeds the limit, so the subtraction cannot wrap: with 90 of 100
        // waiting, 10 bytes fit and 11 do not.
        if (m_bClosed || row.text.size() > m_textLimit - m_waitingText) return false;
        m_waitingText += row.text.size();
        m_entries.push_back({false, std::move(row)});
    }
    m_changed.notify_one();
    return true;
}

void LogRowQueue::PushReopen()
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        if (m_bClosed) return;
        // Carries no text, so the limit does not apply.
        m_entries.push_back({true, {}});
    }
    m_changed.notify_one();
}

void LogRowQueue::Close()
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_bClosed = true;
    }
    m_changed.notify_all();
}

std::optional<LogRowQueue::Entry> LogRowQueue::Take()
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [this] { return m_bClosed || !m_entries.empty(); });
    if (m_entries.empty()) return std::nullopt;
    Entry entry = std::move(m_entries.front());
    m_entries.pop_front();
    m_waitingText -= entry.row.text.size();
    return entry;
}

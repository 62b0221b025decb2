// The rows a logging run has made and not written yet, in order, with the requests to open
// the file again between them. A run makes each row at its due time on one thread and writes
// it on another, so a disk that holds writes up for seconds (another program's write-out, a
// busy medium) makes rows late instead of lost. What waits is bounded by its text: a row that
// would take it past the limit is refused (the medium has stood still for minutes).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

class LogRowQueue {
public:
    struct Row {
        std::string text;  // with its line end
        // The time the row tells (what decides the day of a daily file).
        std::chrono::system_clock::time_point time;
        // Not 0: the row begins with its number among the rows the file has taken, followed
        // by this delimiter. The writer puts the number in: only it knows which rows got there.
        char indexDelimiter = 0;
    };
    struct Entry {
        bool reopen = false;  // open the file again by its name; no row
        Row row;
    };

    explicit LogRowQueue(std::size_t textLimit);

    // False when the row would take the waiting text past the limit, or once closed.
    bool PushRow(Row row);
    // Asks for the file to be opened again after the rows already waiting. Never refused
    // before Close.
    void PushReopen();
    // No more entries: Take gives those waiting, then nothing.
    void Close();
    // The next entry, waiting for one; nothing once closed and emptied.
    std::optional<Entry> Take();

private:
    const std::size_t m_textLimit;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Entry> m_entries;
    std::size_t m_waitingText = 0;
    bool m_bClosed = false;
};

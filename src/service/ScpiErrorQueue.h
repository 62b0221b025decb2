// A client's error queue, as the SCPI standard keeps it: the oldest error is read first,
// and once it holds its 16 entries a further error replaces the newest one with "Queue
// overflow", so the client learns that errors were lost.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace scpi {

class ErrorQueue {
public:
    static constexpr std::size_t kCapacity = 16;

    void Push(int code);
    // The oldest error as `<code>,"<text>"`, or `0,"No error"`; it leaves the queue.
    std::string Pop();
    void Clear() { m_codes.clear(); }
    bool Empty() const { return m_codes.empty(); }
    std::size_t Size() const { return m_codes.size(); }

private:
    std::deque<int> m_codes;
};

}  // namespace scpi

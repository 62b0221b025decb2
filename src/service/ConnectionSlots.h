// Who may have one of a server's connection slots, the same rule for the SCPI and the HTTP
// server. Clients that are active keep their slots: when every slot is taken, a newcomer may
// close only a connection that has been idle (nothing heard from it, nothing taken by it) for
// at least kShortestIdleToClose, the one idle the longest first; when none has been, the
// newcomer is refused. One address holds at most half of the slots, so one host cannot lock
// the others out. Pure bookkeeping: the servers do the closing and refusing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

class ConnectionSlots {
public:
    using Clock = std::chrono::steady_clock;
    using Id = std::uint64_t;
    static constexpr std::chrono::seconds kShortestIdleToClose{10};

    enum class Refusal {
        None,          // admitted
        AllActive,     // every slot taken, none idle long enough to be closed
        AddressShare,  // the newcomer's address holds its share, none of them idle long enough
    };
    struct Admission {
        Refusal refusal = Refusal::None;
        std::optional<Id> close;  // admitted once this connection is closed
        Clock::duration closedIdleFor{};
    };

    explicit ConnectionSlots(std::size_t slotCount,
                             Clock::duration shortestIdleToClose = kShortestIdleToClose);

    // What to do with a newcomer from `address` at `now` (changes nothing).
    Admission Consider(const std::string& address, Clock::time_point now) const;
    void Add(Id id, const std::string& address, Clock::time_point now);
    // Something was heard from the connection, or it took something.
    void Touch(Id id, Clock::time_point now);
    void Remove(Id id);

    std::size_t Count() const { return m_held.size(); }
    std::size_t Slots() const { return m_nSlots; }
    // The most one address may hold.
    std::size_t AddressShare() const { return m_nSlots / 2 > 0 ? m_nSlots / 2 : 1; }
    void SetShortestIdleToClose(Clock::duration idle) { m_shortestIdleToClose = idle; }

private:
    struct Held {
        std::string address;
        Clock::time_point lastActive;
    };
    // The connection idle the longest among those of `address` (all for an empty one), if it
    // has been idle long enough to be closed.
    std::optional<Id> IdlestClosable(const std::string& address, Clock::time_point now) const;

    std::size_t m_nSlots;
    Clock::duration m_shortestIdleToClose;
    std::map<Id, Held> m_held;
};

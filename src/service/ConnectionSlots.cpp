/*
 * Decides from a table of held connections, with their addresses and last activity, whether a
 * newcomer gets a slot. Consider only gives the verdict; the caller carries it out and keeps the
 * table true through Add, Touch and Remove.
 */
#include "service/ConnectionSlots.h"

#include <algorithm>

ConnectionSlots::ConnectionSlots(std::size_t slotCount, Clock::duration shortestIdleToClose)
    : m_nSlots(slotCount), m_shortestIdleToClose(shortestIdleToClose)
{
}

ConnectionSlots::Admission ConnectionSlots::Consider(const std::string& address,
                                                     Clock::time_point now) const
{
    const auto held = static_cast<std::size_t>(std::count_if(
        m_held.begin(), m_held.end(), [&](const auto& h) { return h.second.address == address; }));
    Admission admission;
    // With 8 slots the share is 4: an address holding 3 of 7 taken slots comes in without a close.
    if (held < AddressShare() && m_held.size() < m_nSlots) return admission;
    // Room is made among the address's own connections when it holds its share, else among
    // all of them.
    const bool atShare = held >= AddressShare();
    admission.close = IdlestClosable(atShare ? address : std::string(), now);
    if (admission.close)
        admission.closedIdleFor = now - m_held.at(*admission.close).lastActive;
    else
        admission.refusal = atShare ? Refusal::AddressShare : Refusal::AllActive;
    return admission;
}

std::optional<ConnectionSlots::Id> ConnectionSlots::IdlestClosable(const std::string& address,
                                                                   Clock::time_point now) const
{
    std::optional<Id> idlest;
    Clock::time_point oldest{};
    for (const auto& [id, held] : m_held) {
        if (!address.empty() && held.address != address) continue;
        if (now - held.lastActive < m_shortestIdleToClose) continue;
        // On equal times the lower id stays chosen, since the map runs in id order.
        if (!idlest || held.lastActive < oldest) {
            idlest = id;
            oldest = held.lastActive;
        }
    }
    return idlest;
}

void ConnectionSlots::Add(Id id, const std::string& address, Clock::time_point now)
{
    m_held[id] = Held{address, now};
}

void ConnectionSlots::Touch(Id id, Clock::time_point now)
{
    const auto found = m_held.find(id);
    // The later time wins, so an older `now` cannot make a connection look idler. An id already
    // removed is ignored.
    if (found != m_held.end()) found->second.lastActive = std::max(found->second.lastActive, now);
}

void ConnectionSlots::Remove(Id id)
{
    m_held.erase(id);
}

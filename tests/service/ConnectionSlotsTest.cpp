// The slot rule of both servers: active clients keep their slots, a newcomer closes only one
// idle long enough (the idlest first) or is refused, one address holds at most half.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/ConnectionSlots.h"

using namespace std::chrono_literals;

namespace {

// A connection already held; its last activity is worked out as now minus idleFor.
struct Holder {
    std::string address;
    std::chrono::seconds idleFor;
};

}  // namespace

TEST(ConnectionSlots, ANewcomerClosesOnlyAConnectionIdleLongEnoughElseIsRefused)
{
    using Refusal = ConnectionSlots::Refusal;
    struct Case {
        const char* what;
        std::size_t slotCount;
        std::vector<Holder> held;  // ids 1, 2, ...
        std::string newcomer;
        Refusal refusal;
        std::optional<ConnectionSlots::Id> close;
    };
    // In the third case ids 1, 2 and 4 have been idle for 10, 30 and 20 s and reach the 10 s
    // limit, so id 2 goes. Half of 8 slots is 4, so a fifth connection from "a" is refused
    // although four slots are free. Half of a single slot still has to allow one connection, or
    // nobody could ever connect.
    const Case cases[] = {
        {"room", 4, {{"a", 0s}, {"b", 0s}}, "c", Refusal::None, {}},
        {"full, every one active", 4, {{"a", 0s}, {"b", 9s}, {"c", 1s}, {"d", 5s}}, "e",
         Refusal::AllActive, {}},
        {"full, the idlest of those idle 10 s goes", 4,
         {{"a", 10s}, {"b", 30s}, {"c", 0s}, {"d", 20s}}, "e", Refusal::None, 2},
        {"idle exactly the limit counts", 4, {{"a", 10s}, {"b", 0s}, {"c", 0s}, {"d", 0s}}, "e",
         Refusal::None, 1},
        {"an address at half: refused though there is room", 8,
         {{"a", 0s}, {"a", 1s}, {"a", 2s}, {"a", 3s}}, "a", Refusal::AddressShare, {}},
        {"an address at half closes only its own idle one", 4,
         {{"b", 60s}, {"a", 0s}, {"a", 15s}, {"c", 0s}}, "a", Refusal::None, 3},
        {"an address at half: another's idle one is not its to close", 4,
         {{"b", 60s}, {"a", 0s}, {"a", 1s}}, "a", Refusal::AddressShare, {}},
        {"another address still finds room beside it", 4, {{"a", 0s}, {"a", 0s}}, "b",
         Refusal::None, {}},
        {"one slot: its one address may hold it", 1, {}, "a", Refusal::None, {}},
    };
    // The clock is passed in, so no test has to sleep. Starting at 1 h keeps now minus idleFor
    // above zero.
    const ConnectionSlots::Clock::time_point now{1h};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConnectionSlots held(c.slotCount);
        ConnectionSlots::Id id = 1;
        // Ids are handed out in the order of the list, so the id expected in close is a position
        // counted from 1.
        for (const Holder& h : c.held) held.Add(id++, h.address, now - h.idleFor);
        const ConnectionSlots::Admission admission = held.Consider(c.newcomer, now);
        EXPECT_EQ(admission.refusal, c.refusal);
        EXPECT_EQ(admission.close, c.close);
    }
}

TEST(ConnectionSlots, TouchingKeepsAConnectionAndRemovingFreesItsSlot)
{
    const ConnectionSlots::Clock::time_point start{1h};
    ConnectionSlots held(2);
    held.Add(1, "a", start);
    held.Add(2, "b", start);
    // At 30 s the first connection has been idle for 5 s and the second for 30 s, so the second is
    // named for closing.
    held.Touch(1, start + 25s);
    const ConnectionSlots::Admission admission = held.Consider("c", start + 30s);
    EXPECT_EQ(admission.close, 2u);
    EXPECT_EQ(admission.closedIdleFor, 30s);
    // Consider only names a connection and removes nothing: id 2 is still held and can be touched.
    // Now the two are idle for 5 s and 1 s, both below the limit, and the newcomer is refused.
    held.Touch(2, start + 29s);
    EXPECT_EQ(held.Consider("c", start + 30s).refusal, ConnectionSlots::Refusal::AllActive);
    // The slot becomes free with Remove, which is up to the caller.
    held.Remove(2);
    EXPECT_EQ(held.Count(), 1u);
    EXPECT_EQ(held.Consider("c", start + 30s).refusal, ConnectionSlots::Refusal::None);
}

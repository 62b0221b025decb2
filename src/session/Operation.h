// Who asked for an operation on a unit, and which one it was: each front end (a window, a
// server) takes an origin of its own, so the outcome of what it asked and the notices that
// come with it go back to it alone. What the bench does by itself (connecting a unit that
// arrived) has the automatic origin.
#pragma once

#include <cstdint>

using Origin = std::uint64_t;
inline constexpr Origin kAutomaticOrigin = 0;

// A new origin for a front end; never the automatic one. Any thread.
Origin NewOrigin();

struct OperationTag {
    Origin origin = kAutomaticOrigin;
    std::uint64_t id = 0;  // 0: no operation (a notice of its own)
    bool operator==(const OperationTag&) const = default;
};

// The receiver of what the link hears from its unit: the meter session. Every call comes
// from the link's worker thread, so an implementation hands what it gets over to its own
// thread.
#pragma once

#include <cstdint>
#include <vector>

#include "link/UnitProtocol.h"

class IUnitFrameOwner {
public:
    virtual ~IUnitFrameOwner() = default;
    // False once the receiver can no longer take frames (it is going away).
    virtual bool IsFrameWindowAlive() const = 0;
    // A reading frame, decoded on the worker (the only place a reading is decoded).
    virtual void PostUnitReading(const UnitReading& reading) = 0;
    // Any other frame (the link's status frame, a reply, an acknowledgement); the vector is
    // the receiver's own copy of its bytes.
    virtual void PostUnitFrame(unsigned message, std::vector<std::uint8_t> frame) = 0;
};

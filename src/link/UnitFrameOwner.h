// The receiver of the frames that the link forwards: the main view. Both calls come from the
// link's worker thread, so an implementation hands each frame over to its own thread.
#pragma once

#include <cstdint>
#include <vector>

class IUnitFrameOwner {
public:
    virtual ~IUnitFrameOwner() = default;
    // False once the receiver can no longer take frames (its window is gone).
    virtual bool IsFrameWindowAlive() const = 0;
    // One received frame; the vector is the receiver's own copy of its bytes.
    virtual void PostUnitFrame(unsigned message, std::vector<std::uint8_t> frame) = 0;
};

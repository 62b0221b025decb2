// Feeds arbitrary bytes to the frame decoder in arbitrary chunks. Besides the sanitizers'
// memory checks, every delivered frame must fit the decoder's buffer, and a frame that
// follows the input must still be recognised whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "link/DriskUSB.h"
#include "link/FrameCodec.h"

namespace {

class FuzzedLink : public CDriskUSB {
public:
    void Feed(const std::uint8_t* data, std::size_t size)
    {
        FeedBytes(data, static_cast<unsigned>(size));
    }
    std::vector<std::uint8_t> last;

protected:
    void OnFrameReceived(const std::uint8_t* frame, unsigned length) override
    {
        if (length > kFrameBufferSize) {
            std::abort();
        }
        last.assign(frame, frame + length);
        CDriskUSB::OnFrameReceived(frame, length);
    }
};

class SilentOwner : public IUnitFrameOwner {
public:
    bool IsFrameWindowAlive() const override { return true; }
    void PostUnitReading(const UnitReading&) override {}
    void PostUnitFrame(unsigned, std::vector<std::uint8_t> frame) override
    {
        if (frame.size() > CDriskUSB::kLargestForwardedFrame) {
            std::abort();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SilentOwner owner;
    FuzzedLink link;
    link.SetOwner(&owner, WM_UNIT_FRAME);
    // The first byte picks the chunk size, so frames get split at every kind of place.
    const std::size_t chunk = size > 0 ? static_cast<std::size_t>(data[0] % 17) + 1 : 1;
    for (std::size_t offset = 0; offset < size; offset += chunk) {
        link.Feed(data + offset, std::min(chunk, size - offset));
    }
    // Whatever came before, an abandoning byte and a fresh frame resynchronise the decoder.
    const std::uint8_t resync[] = {0x11, 0x00, 0x11, 0x12, 0xE4, 0x11, 0x14, 0x11, 0x13};
    link.Feed(resync, sizeof resync);
    const std::vector<std::uint8_t> resynced = {0xE4, 0x11};
    if (link.last != resynced) {
        std::abort();
    }

    // An oversized frame built from the input (escapes taken out) is dropped whole: nothing
    // is delivered, and the decoder waits for the next start. It takes the decoder's whole
    // buffer per input, so it is tried for one input in eight (the first byte's top bits):
    // the others run many times faster and reach further.
    if (size > 0 && (data[0] >> 5) != 0) return 0;
    std::vector<std::uint8_t> oversized = {kFrameEscape, kFrameStart};
    oversized.reserve(kFrameBufferSize + size + 8);
    while (oversized.size() < kFrameBufferSize + 3) {
        for (std::size_t i = 0; i < size; ++i) {
            oversized.push_back(data[i] == kFrameEscape ? 0x41 : data[i]);
        }
        oversized.push_back(0x42);
    }
    oversized.push_back(kFrameEscape);
    oversized.push_back(kFrameEnd);
    link.Feed(oversized.data(), oversized.size());
    if (link.last != resynced) {
        std::abort();
    }
    link.Feed(resync + 2, sizeof resync - 2);
    if (link.last != resynced) {
        std::abort();
    }
    return 0;
}

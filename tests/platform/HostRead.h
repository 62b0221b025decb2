// The host's side of a test: takes what waits in an open device's receive queue and feeds it
// to a unit-frame decoder, as the link's worker does.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/D2xx.h"
#include "platform/UnitFrameCodec.h"

// Reads the whole queue once and hands every completed payload to onPayload. False when the
// device no longer answers.
inline bool DrainReceiveQueue(FT_HANDLE handle, zantrel::UnitFrameDecoder& decoder,
                              const zantrel::UnitFrameDecoder::PayloadHandler& onPayload)
{
    DWORD queued = 0;
    if (FT_GetStatus(handle, &queued, nullptr, nullptr) != FT_OK) return false;
    std::vector<std::uint8_t> bytes(queued);
    DWORD got = 0;
    if (FT_Read(handle, bytes.data(), queued, &got) != FT_OK) return false;
    decoder.Feed(bytes.data(), got, onPayload);
    return true;
}

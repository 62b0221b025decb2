#include "session/UnitConversation.h"

#include "measurement/UnitSetup.h"
#include "session/UnitRequestThread.h"

namespace {

constexpr int kUnitBaudRate = 19200;
// The unit needs a moment after its identity memory was read before it answers requests.
constexpr std::chrono::milliseconds kIdentitySettleTime{500};

std::optional<UnitReading> RequestReading(CDriskUSB& unit)
{
    UnitReading reading;
    if (!unit.RequestReading(reading.power, reading.temperature, reading.battery))
        return std::nullopt;
    return reading;
}

// Writes the block and waits, polling, for the unit's acknowledgement.
bool WriteAndAwaitAcknowledgement(CDriskUSB& unit, const UnitParameterBlock& block,
                                  const SetupClock& clock, std::stop_token stop)
{
    unit.m_bWriteAcknowledged = false;
    const auto start = clock();
    unit.WriteParameters(block);  // always reports success; the acknowledgement tells
    while (!unit.m_bWriteAcknowledged) {
        if (clock() - start >= kAcknowledgementWait) return unit.m_bWriteAcknowledged;
        if (!SleepUnlessStopped(stop, kAcknowledgementPoll)) return false;
    }
    return true;
}

}  // namespace

ConnectionReply ConnectToUnit(CDriskUSB& unit, IUnitFrameOwner& owner, const std::string& entry,
                              std::stop_token stop)
{
    ConnectionReply reply;
    // Whatever the link still holds goes first: a unit that fell silent or was pulled out
    // keeps its device open, and its node is listed again only once the device is let go.
    // The watchdog starts counting afresh.
    unit.CloseDevice();
    unit.m_nIdleTicks = 0;
    reply.open = unit.OpenUnit(entry, kUnitBaudRate);
    if (reply.open != CUSB::OpenOutcome::Opened) return reply;

    // From now on every frame reaches the owner.
    unit.SetOwner(&owner, WM_UNIT_FRAME);

    if (unit.ReadIdentity()) {
        if (!SleepUnlessStopped(stop, kIdentitySettleTime)) return reply;
        reply.identityRead = true;
        reply.serial = unit.m_strSerialNumber;
        reply.manufacturer = unit.m_strManufacturer;
    } else {
        // A unit without identity memory (a port named by its path, an adapter without USB
        // strings) is the device the list named: never a serial number of another unit.
        reply.serial = entry;
    }
    if (stop.stop_requested()) return reply;

    UnitParameterBlock block{};
    if (!unit.ReadParameters(block)) {
        unit.CloseDevice();
        return reply;
    }
    reply.block = block;
    reply.firstReading = RequestReading(unit);
    return reply;
}

SetupReply WriteSetupToUnit(CDriskUSB& unit, const UnitParameterBlock& composed,
                            const SetupClock& clock, std::stop_token stop)
{
    const SetupClock now = clock ? clock : [] { return std::chrono::steady_clock::now(); };
    SetupReply reply;
    if (!WriteAndAwaitAcknowledgement(unit, composed, now, stop)) return reply;

    // Read back what the unit stored; it is written once more as read.
    UnitParameterBlock stored = composed;
    if (!unit.ReadParameters(stored) || !FrequencyBytesMatch(composed, stored)) return reply;
    if (!WriteAndAwaitAcknowledgement(unit, stored, now, stop)) return reply;

    reply.succeeded = true;
    reply.stored = stored;
    RequestReading(unit);  // the unit's reading after the change comes as a frame as well
    unit.m_bWriteAcknowledged = false;
    return reply;
}

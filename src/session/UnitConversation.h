// The conversations with a unit that wait for its answers: bringing it on line, and writing
// a setup into it. They run on the session's request thread, never on a front end's; each
// wait is bounded, and a stop asked for ends them at their next wait.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "link/DriskUSB.h"
#include "link/UnitParameterBlock.h"
#include "link/UnitProtocol.h"

// What connecting gave.
struct ConnectionReply {
    CUSB::OpenOutcome open = CUSB::OpenOutcome::Failed;
    bool identityRead = false;
    std::string serial;  // the identity's, else the list entry
    std::string manufacturer;
    std::optional<UnitParameterBlock> block;  // none: the unit did not answer the request
    std::optional<UnitReading> firstReading;
};

// Lets go of whatever the link holds, opens the unit listed as `entry`, hands its frames to
// `owner`, and reads its identity, its parameter block and a first reading. A unit that
// does not answer the parameter request is closed again, so the next attempt can open it.
ConnectionReply ConnectToUnit(CDriskUSB& unit, IUnitFrameOwner& owner, const std::string& entry,
                              std::stop_token stop);

// What a setup gave: whether the unit took the block, and the block it gave back.
struct SetupReply {
    bool succeeded = false;
    UnitParameterBlock stored{};
};

using SetupClock = std::function<std::chrono::steady_clock::time_point()>;

// The unit stores the block in its EEPROM before it answers; a sound unit takes well under a
// second, so a unit that has not answered in ten has not taken the block.
inline constexpr std::chrono::seconds kAcknowledgementWait{10};
inline constexpr std::chrono::milliseconds kAcknowledgementPoll{20};

// Writes `composed`, waits for the acknowledgement, reads the block back and compares the
// frequency, writes it once more as read and waits again; then asks for a reading. `clock`
// measures the acknowledgement waits (empty: the monotonic clock).
SetupReply WriteSetupToUnit(CDriskUSB& unit, const UnitParameterBlock& composed,
                            const SetupClock& clock, std::stop_token stop);

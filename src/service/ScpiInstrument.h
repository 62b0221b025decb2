// The meter as a SCPI instrument: carries out the commands of the server's clients through
// the meter's operations, and keeps only what is SCPI's own: the clients' status, their
// units of power, and the texts of numbers and errors. A header's suffix names the channel
// (SENS<n>, MEAS<n>:TEMP?) or the calculation block (MEAS<n>?, FETC<n>?, CALC<n>); the
// blocks are the instrument's, shared by every client. Most commands finish at once; a
// measurement waits for the unit's next reading and a setting for the unit's
// acknowledgement, without holding up anyone else.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "service/ScpiErrorQueue.h"
#include "service/ScpiParser.h"
#include "session/MeterOperations.h"

// What a client has set for itself.
struct ScpiClientState {
    scpi::ErrorQueue errors;
    bool watts = false;   // UNIT:POW W; else dBm
    int eventStatus = 0;  // the standard event status register
    // The channel a client is limited to (a VXI-11 device instN), or 0 for the whole bench:
    // limited, its headers without a suffix (or with 1) name that channel and its block,
    // and any other suffix is out of range.
    int device = 0;
};

class ScpiInstrument : public QObject {
    Q_OBJECT
public:
    // A measurement waits this long for a reading newer than the query.
    static constexpr std::chrono::milliseconds kMeasureWait{2000};

    struct Outcome {
        std::optional<std::string> answer;
        int error = scpi::kNoError;
    };
    using Done = std::function<void(const Outcome&)>;

    explicit ScpiInstrument(MeterOperations& meter, QObject* parent = nullptr);

    // Carries out `command` for the client `clientId`, whose own settings `client` holds,
    // and calls `done` once: at once, or when the unit has answered. The caller puts an
    // outcome's error into the client's queue and event status (CountError).
    void Execute(std::uint64_t clientId, const scpi::Command& command, ScpiClientState& client,
                 Done done);
    // The bench's channels, 1 to this.
    int ChannelCount() const { return m_meter.ChannelCount(); }
    // A client id no other client of the meter has.
    std::uint64_t NewClientId() { return m_meter.NewRequester(); }
    // Drops what a client that went away still waits for.
    void Forget(std::uint64_t clientId) { m_meter.Forget(clientId); }

    // Sets the event status bit an error stands for (command, execution, device error).
    // `client` must still exist; call it when the outcome arrives.
    static void CountError(int code, ScpiClientState& client);
    // The status byte *STB? answers: bit 2 while the error queue holds an error.
    static int StatusByte(const ScpiClientState& client);

private:
    void Set(const scpi::Command& command, std::uint64_t clientId, Done done);
    // What a channel adds to its unit's readings ([SENS<n>:]CORR:OFFS..., FDOT..., AVER...).
    Outcome ChannelFunction(const scpi::Command& command);
    // What a calculation block makes of its readings (CALC<n>:REL..., HOLD..., LIM...).
    Outcome BlockFunction(const scpi::Command& command);

    MeterOperations& m_meter;
    // What the clients change carries the instrument's origin.
    const Origin m_origin;
};

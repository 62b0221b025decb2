// The meter's state and its operations, in terms of channels and calculation blocks and free
// of any protocol: the one model that every front end of the process shares. The window, the
// SCPI server, the HTTP front end and the loggers read its snapshots and change it only
// through these calls; each change carries the origin of the front end that made it, and
// every front end hears of it through changed(). Formatting is the front ends' own.
//
// Channels are the bench's; calculation block n shows channel n unless a function of two
// channels is set for it. The blocks belong to the instrument, shared by every client.
// Channel 1 always exists (without a unit until the first one is attached); channel and
// block n > 1 exist once the bench has given a unit channel n.
// A measurement waits for the next reading, and a setting for the unit's acknowledgement,
// without holding up anyone else: both answer through a callback. Settings for one unit are
// carried out one after the other, whichever front end asked.
//
// With a store, what a channel adds to its unit's readings and what its block makes of them
// are remembered for the unit: put in force when the unit arrives, before its first reading,
// and stored again with every change.
//
// Requests carry the id of the client that made them, so a client that goes away can be
// forgotten. The bench makes the one instance; front ends reach it through the bench.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "measurement/ChannelMath.h"
#include "measurement/PowerCorrection.h"
#include "measurement/ReadingFunctions.h"
#include "session/FunctionsStore.h"
#include "session/MeterBench.h"

// Why an operation could not give what was asked.
enum class MeterFailure {
    None,
    NoUnit,        // no unit on the channel (gone, not connected)
    Stale,         // no present reading (none in time, or older than a second), on either
                   // side of a function, or a function not defined for the readings
    OutOfRange,    // the value is outside what the unit takes
    IllegalValue,  // no such channel or block
    NotTaken,      // the unit did not take the setting
};

// What a calculation block shows at a moment.
struct BlockValue {
    MathFunction function = MathFunction::Channel;
    MeterReading reading;  // the channel's reading (function Channel)
    double figure = 0.0;   // Ratio and ReturnLoss: dB; Reflection: rho; Swr: the ratio
    double linear = 0.0;   // Ratio: the linear ratio
    // The block's value against its reference, in dB, while its relative reading is on.
    std::optional<double> relative;
};

// What a calculation block makes of its readings, taken at one moment.
struct BlockFunctions {
    ReadingFunctionSettings settings;  // relative reading and limits
    std::optional<double> minimum;     // held since the last reset
    std::optional<double> maximum;
    bool latestFails = false;  // the latest reading lies outside the limits (while on)
    long long failures = 0;    // readings that failed the limits since they were cleared
};

// A channel as a front end shows it, taken at one moment: its unit, what the channel adds to
// the unit's readings, and its calculation block.
struct ChannelStatus {
    int channel = 0;
    UnitState unit;  // as last published
    bool connected = false;
    // The present reading (at most a second old, while connected); none otherwise.
    std::optional<MeterReading> present;
    std::uint64_t readings = 0;    // readings of the unit since the process started
    // When the latest reading arrived, on the wall clock (also while the unit is away); none
    // before the first.
    std::optional<std::chrono::system_clock::time_point> latestReadingTime;
    std::uint64_t refusedFrames = 0;  // frames from the unit the link refused since the start
    PowerCorrection correction;
    MathExpression math;       // what block `channel` shows
    BlockFunctions functions;  // of block `channel`
    // Readings of block `channel` that failed its limits since the process started: unlike
    // functions.failures, never cleared.
    std::uint64_t limitFailuresSinceStart = 0;
};

// One change of the meter's state: what changed, on which channel or block, and who made it.
struct MeterChange {
    enum class What {
        Correction,  // a channel's offsets, table or averaging
        Functions,   // a block's relative reading, limits, hold or failure count
        Math,        // what a block shows
    };
    What what = What::Correction;
    int index = 0;  // the channel or block
    Origin origin = kAutomaticOrigin;
};

// The one number a block's relative reading, hold and limits work on: a channel's power in
// dBm, a ratio or return loss in dB, rho, or the SWR.
double LevelOf(const BlockValue& value);

class MeterOperations : public QObject {
    Q_OBJECT
public:
    // A measurement waits this long for a reading newer than the request.
    static constexpr std::chrono::milliseconds kMeasureWait{2000};

    using Requester = std::uint64_t;
    using ReadingDone = std::function<void(const BlockValue& value, MeterFailure failure)>;
    using SettingDone = std::function<void(MeterFailure failure)>;

    // ---- The store ----
    // Before the first unit arrives: where the channels' functions are remembered per unit
    // (none: nothing is remembered).
    void SetStore(std::unique_ptr<FunctionsStore> store) { m_store = std::move(store); }

    // ---- Units ----
    int ChannelCount() const { return static_cast<int>(m_bench.Sessions().size()); }
    // Whether channel (or block) `channel` exists.
    bool ChannelExists(int channel) const
    {
        return channel == 1 || (channel > 1 && channel <= ChannelCount());
    }
    // The unit on a channel, or none when there is no such channel.
    std::optional<UnitState> Unit(int channel) const;
    // The serial number of the one unit the bench takes (empty: every unit).
    const std::string& NamedSerial() const { return m_bench.NamedSerial(); }
    // The serial numbers of the channels, in channel order.
    std::vector<std::string> Catalog() const;
    // Every channel that has (or had) a unit, in channel order.
    std::vector<ChannelStatus> Status() const;
    // One channel that has (or had) a unit; none otherwise.
    std::optional<ChannelStatus> Status(int channel) const;
    // The power of a channel's unit from `from` on (at most ten minutes), oldest first; none
    // for a channel without a unit.
    std::vector<RecentPower::Point> RecentPowerOf(int channel,
                                                  RecentPower::Clock::time_point from) const;

    // ---- Readings ----
    // What block `block` shows now: its channel's present reading, or its function of the
    // present readings of two channels.
    MeterFailure Fetch(int block, BlockValue& value) const;
    // What block `block` shows once its channel (both channels of a function) has sent a
    // reading newer than the request; `done` is called once, at most kMeasureWait later.
    void Measure(int block, Requester requester, ReadingDone done);
    // The present reading of a channel (temperature and battery come with it).
    MeterFailure FetchChannel(int channel, MeterReading& reading) const;
    // A channel's first reading newer than the request, as the `reading` of a Channel value.
    void MeasureChannel(int channel, Requester requester, ReadingDone done);

    // ---- Calculation blocks ----
    // Sets what block `block` shows; IllegalValue (and nothing changed) when the block or a
    // channel of the expression does not exist.
    MeterFailure SetMath(int block, const MathExpression& expression, Origin origin);
    // The expression in force for a block (its own channel by default).
    MathExpression Math(int block) const;
    // Every block (or block `onlyBlock`, when not 0) shows its own channel again.
    void ResetMath(Origin origin, int onlyBlock = 0);

    // ---- What a channel adds to its unit's readings ----
    // The channel's offsets, table and averaging: the defaults until set; they stay with the
    // channel and are put in force on its unit whenever it has one.
    PowerCorrection Correction(int channel) const;
    // IllegalValue when there is no such channel or the table cannot be taken (a table
    // switched on without one included), OutOfRange for an offset outside ±100 dB or a count
    // outside 1 to 1024; nothing changes then.
    MeterFailure SetCorrection(int channel, const PowerCorrection& correction, Origin origin);
    // The table's offset at the frequency of the channel's unit; NoUnit without one.
    MeterFailure TableOffset(int channel, double& offsetDb) const;

    // ---- What a calculation block makes of its readings ----
    // Its relative reading, hold and limits; every reading of the block counts for them.
    BlockFunctions Functions(int block) const;
    // The block's relative reading and limits; IllegalValue for no such block, OutOfRange
    // for an upper limit below the lower one (nothing changed then).
    MeterFailure SetFunctions(int block, const ReadingFunctionSettings& settings, Origin origin);
    // The block's present value becomes its reference and its relative reading goes on;
    // Stale (nothing changed) without a present value.
    MeterFailure SetReferenceFromPresent(int block, Origin origin);
    // The hold starts over; the failure count starts at 0 again. The count of failures since
    // the start of the process (ChannelStatus) is never cleared: a monitor sees it only rise.
    void ResetHold(int block, Origin origin);
    void ClearFailures(int block, Origin origin);
    // Every channel's offsets and averaging, and every block's functions, back to their
    // defaults (and stored so); the holds and failure counts start over (not the counts
    // since the start). Only channel and block `onlyChannel`, when not 0.
    void ResetFunctions(Origin origin, int onlyChannel = 0);

    // ---- Settings ----
    // Writes a whole setup into the channel's unit (the window's Setup Unit): its frequency,
    // cable loss and flags. `origin` is the front end the unit's notices and waits go to;
    // `done` is called once the unit has answered, or at once for a refusal (NoUnit,
    // OutOfRange: the session has told `origin` why).
    void SetUp(int channel, const UnitSettingsRequest& settings, Origin origin, SettingDone done);
    // Writes the unit's frequency (truncated to whole MHz, as the window's box does) or its
    // cable loss, keeping its other settings.
    void SetFrequency(int channel, double hertz, Requester requester, Origin origin,
                      SettingDone done);
    void SetCableLoss(int channel, double db, Requester requester, Origin origin,
                      SettingDone done);

    // Drops what a client that went away still waits for.
    void Forget(Requester requester);
    // A requester no other client of the bench's operations has.
    Requester NewRequester() { return m_nNextRequester++; }

signals:
    void changed(const MeterChange& change);

private:
    struct WaitingMeasurement {
        Requester requester;
        int block;    // 0: the channel's own reading
        int channel;  // the channel of a channel's own reading
        bool function;  // a function of two channels: a side that fails makes it stale
        // The channels still to send a reading, with the newest sequence seen at the request.
        std::vector<std::pair<int, std::uint64_t>> awaited;
        std::chrono::steady_clock::time_point deadline;
        ReadingDone done;
    };
    struct WaitingSetting {
        Requester requester = 0;
        Origin origin = kAutomaticOrigin;
        // A whole setup, or the one setting to change (the others as the unit holds them
        // when it starts).
        std::optional<UnitSettingsRequest> whole;
        std::optional<int> frequencyMHz;
        std::optional<double> cableLossDb;
        OperationTag tag;  // once it is with the unit
        SettingDone done;
    };
    struct ChannelQueue {
        std::deque<WaitingSetting> settings;  // the first one is with the unit while busy
        bool busy = false;
    };

    friend class MeterBench;
    explicit MeterOperations(MeterBench& bench);

    MeterSession* SessionOn(int channel) const { return m_bench.Channel(channel); }
    bool IsConnected(int channel) const
    {
        const MeterSession* session = SessionOn(channel);
        return session != nullptr && session->IsConnected();
    }
    void Await(WaitingMeasurement waiting, const std::vector<int>& channels);
    void Complete(WaitingMeasurement& waiting);
    void Watch(MeterSession* session);
    void OnReading(int channel, const MeterReading& reading);
    // Every block that shows `channel` (alone or as a side of a function).
    std::vector<int> BlocksShowing(int channel) const;
    // Fills in the relative value of a block's value.
    void AddRelative(int block, BlockValue& value) const;
    void ExpireMeasurements();
    void QueueSetting(int channel, WaitingSetting setting);
    void StartNextSetting(int channel);
    void OnSetupFinished(int channel, OperationTag tag, bool succeeded);
    // Puts what is remembered for a new channel's unit in force.
    void Recall(int channel);
    // Stores what channel and block `channel` hold for its unit.
    void Remember(int channel);
    void Announce(MeterChange::What what, int index, Origin origin);
    BlockFunctions FunctionsOf(const ReadingFunctions& functions) const;

    MeterBench& m_bench;
    std::unique_ptr<FunctionsStore> m_store;
    Requester m_nNextRequester = 1;
    std::map<int, MathExpression> m_math;  // blocks that show something else than their channel
    std::vector<WaitingMeasurement> m_measurements;
    QTimer m_measureClock;
    std::map<int, ChannelQueue> m_queues;
    std::map<int, PowerCorrection> m_corrections;  // channels with other than the defaults
    std::map<int, ReadingFunctions> m_functions;   // blocks whose functions were ever used
    std::map<int, std::uint64_t> m_limitFailuresSinceStart;  // by block; only ever rises
};

/*
 * Holds what channels and blocks add to the raw readings, and answers requests that have to wait
 * for a unit. Watch ties each new session to this object: a reading updates the holds and limits
 * of the blocks showing it and then completes waiting measurements, while a finished setup
 * releases the next queued setting. Corrections, functions and expressions live in maps where a
 * missing entry means the default. Measurements and settings end through a callback, which may run
 * before the request returns. Changes are announced after the maps are updated, so a listener
 * reads the new state.
 */
#include "session/MeterOperations.h"

#include <algorithm>

#include "measurement/NumericHelpers.h"

namespace {
// Deadlines are tested only at this pace, so a measurement can fail some 50 ms after its deadline
// has passed.
constexpr std::chrono::milliseconds kMeasureCheck{50};
constexpr double kHertzPerMegahertz = 1e6;
}  // namespace

// The bench creates this object in its own constructor, before it has a session, so the connection
// to sessionAdded misses none. Being a child of the bench also ties its lifetime to it.
MeterOperations::MeterOperations(MeterBench& bench) : QObject(&bench), m_bench(bench)
{
    connect(&m_bench, &MeterBench::sessionAdded, this, &MeterOperations::Watch);
    m_measureClock.setInterval(kMeasureCheck);
    connect(&m_measureClock, &QTimer::timeout, this, &MeterOperations::ExpireMeasurements);
}

// Runs once for each session. The lambdas can keep the channel number by value because a session
// holds the same channel for as long as the bench lives.
void MeterOperations::Watch(MeterSession* session)
{
    const int channel = session->Channel();
    // Before the unit is connected, so its first reading already has them.
    Recall(channel);
    session->SetCorrection(Correction(channel));
    connect(session, &MeterSession::readingChanged, this,
            [this, channel](const MeterReading& reading) { OnReading(channel, reading); });
    connect(session, &MeterSession::connectionChanged, this, [this, channel](bool connected) {
        if (!connected) {
            // Called here rather than left to the next tick, so measurements waiting on a lost
            // unit fail at once instead of running to their deadline.
            ExpireMeasurements();
            return;
        }
        // The holds start over with each connection of a unit they show.
        for (const int block : BlocksShowing(channel)) {
            // Looked up with find, so a block that has no functions yet gets no entry and no
            // announcement.
            if (const auto found = m_functions.find(block); found != m_functions.end()) {
                found->second.ResetHold();
                Announce(MeterChange::What::Functions, block, kAutomaticOrigin);
            }
        }
    });
    connect(session, &MeterSession::setupFinished, this,
            [this, channel](OperationTag tag, bool succeeded) {
                OnSetupFinished(channel, tag, succeeded);
            });
}

void MeterOperations::Announce(MeterChange::What what, int index, Origin origin)
{
    emit changed(MeterChange{what, index, origin});
}

// ---- What is remembered for each unit ------------------------------------------------------

void MeterOperations::Recall(int channel)
{
    const MeterSession* session = SessionOn(channel);
    if (!m_store || session == nullptr) return;
    // The store is keyed by the unit's listed serial, not by channel, since the channel depends on
    // the order of arrival and may differ in the next run.
    const RememberedFunctions remembered = m_store->Load(session->Entry());
    // A default from the store removes the entry instead of writing one; Correction answers with
    // the same default when it finds none.
    if (remembered.correction == PowerCorrection{})
        m_corrections.erase(channel);
    else
        m_corrections[channel] = remembered.correction;
    // Functions belong to a block but are kept with the unit on the channel of the same number:
    // those of block 2 come back with the unit on channel 2, whatever block 2 shows.
    if (remembered.functions == ReadingFunctionSettings{})
        m_functions.erase(channel);
    else
        m_functions[channel].SetAll(remembered.functions);
}

void MeterOperations::Remember(int channel)
{
    const MeterSession* session = SessionOn(channel);
    if (!m_store || session == nullptr) return;
    const auto block = m_functions.find(channel);
    // Correction and functions are written together, so a caller that changed one of them passes
    // the other on as it stands. Without a store or a session nothing is saved.
    m_store->Store(session->Entry(),
                   {Correction(channel), block != m_functions.end() ? block->second.Settings()
                                                                    : ReadingFunctionSettings{}});
}

// ---- Units and readings --------------------------------------------------------------------

std::optional<UnitState> MeterOperations::Unit(int channel) const
{
    const MeterSession* session = SessionOn(channel);
    if (session == nullptr) return std::nullopt;
    return session->State();
}

std::vector<std::string> MeterOperations::Catalog() const
{
    std::vector<std::string> serials;
    for (const MeterSession* session : m_bench.Sessions()) serials.push_back(session->State().serial);
    return serials;
}

std::vector<ChannelStatus> MeterOperations::Status() const
{
    std::vector<ChannelStatus> channels;
    for (const MeterSession* session : m_bench.Sessions())
        channels.push_back(*Status(session->Channel()));
    return channels;
}

// Gathers one snapshot from the session and from the maps here. The present reading and the latest
// one are asked for separately: a unit can have a latest reading, with its sequence and time, and
// still have none that counts as present.
std::optional<ChannelStatus> MeterOperations::Status(int channel) const
{
    const MeterSession* session = SessionOn(channel);
    if (session == nullptr) return std::nullopt;
    ChannelStatus status;
    status.channel = channel;
    status.unit = session->State();
    status.connected = session->IsConnected();
    status.present = session->CurrentReading();
    const std::optional<MeterReading> latest = session->LatestReading();
    // The count is the sequence number of the latest reading, or 0 before the first.
    status.readings = latest ? latest->sequence : 0;
    if (latest) status.latestReadingTime = latest->time;
    status.refusedFrames = session->RefusedFrames();
    status.correction = Correction(channel);
    status.math = Math(channel);
    status.functions = Functions(channel);
    if (const auto failed = m_limitFailuresSinceStart.find(channel);
        failed != m_limitFailuresSinceStart.end())
        status.limitFailuresSinceStart = failed->second;
    return status;
}

std::vector<RecentPower::Point> MeterOperations::RecentPowerOf(
    int channel, RecentPower::Clock::time_point from) const
{
    const MeterSession* session = SessionOn(channel);
    if (session == nullptr) return {};
    return session->Recent().Since(from);
}

// The checks run from the general to the particular: no such channel, no unit on it, no present
// reading. The output is written only on success, so after a failure the caller still holds what
// it passed in.
MeterFailure MeterOperations::FetchChannel(int channel, MeterReading& reading) const
{
    if (!ChannelExists(channel)) return MeterFailure::IllegalValue;
    if (!IsConnected(channel)) return MeterFailure::NoUnit;
    const std::optional<MeterReading> current = SessionOn(channel)->CurrentReading();
    if (!current) return MeterFailure::Stale;
    reading = *current;
    return MeterFailure::None;
}

MeterFailure MeterOperations::Fetch(int block, BlockValue& value) const
{
    if (!ChannelExists(block)) return MeterFailure::IllegalValue;
    const MathExpression expression = Math(block);
    // Filled in before the reading is fetched, because LevelOf chooses between dBm and the
    // computed figure by this field.
    value.function = expression.function;
    if (expression.function == MathFunction::Channel) {
        // A block that merely shows a channel passes the channel's own failure on, so NoUnit stays
        // distinct from Stale here, unlike for the functions below.
        const MeterFailure failure = FetchChannel(expression.a, value.reading);
        if (failure == MeterFailure::None) AddRelative(block, value);
        return failure;
    }
    // A function needs a present reading on both sides, whatever the reason it lacks one.
    MeterReading a;
    MeterReading b;
    if (FetchChannel(expression.a, a) != MeterFailure::None ||
        FetchChannel(expression.b, b) != MeterFailure::None)
        return MeterFailure::Stale;
    const std::optional<double> result =
        EvaluateMath(expression.function, a.powerWatt, b.powerWatt);
    // EvaluateMath can decline to give a result for two present readings; the block then counts as
    // having no value.
    if (!result) return MeterFailure::Stale;
    value.figure = *result;
    // A ratio is worked out twice from the same two powers, once for the figure and once for its
    // linear form. Taking value() without a test relies on the first evaluation having succeeded.
    if (expression.function == MathFunction::Ratio)
        value.linear = EvaluateMath(MathFunction::Ratio, a.powerWatt, b.powerWatt, true).value();
    AddRelative(block, value);
    return MeterFailure::None;
}

// The single number that holds, limits and relative readings work on: the power in dBm for a shown
// channel, the computed figure for a function.
double LevelOf(const BlockValue& value)
{
    return value.function == MathFunction::Channel ? value.reading.powerDbm : value.figure;
}

void MeterOperations::AddRelative(int block, BlockValue& value) const
{
    const auto found = m_functions.find(block);
    // With relative off, the field is left untouched, so its absence tells a caller that no
    // relative reading applies.
    if (found != m_functions.end() && found->second.Settings().relativeOn)
        value.relative = found->second.Relative(LevelOf(value));
}

// Waits for a new reading from each channel the block uses. A ratio of channels 1 and 2 waits for
// both; a function of channel 1 with itself lists it once, and a plain block ignores the second
// operand.
void MeterOperations::Measure(int block, Requester requester, ReadingDone done)
{
    if (!ChannelExists(block)) {
        done({}, MeterFailure::IllegalValue);
        return;
    }
    const MathExpression expression = Math(block);
    const bool function = expression.function != MathFunction::Channel;
    std::vector<int> channels{expression.a};
    if (function && expression.b != expression.a) channels.push_back(expression.b);
    Await({requester, block, 0, function, {}, {}, std::move(done)}, channels);
}

void MeterOperations::MeasureChannel(int channel, Requester requester, ReadingDone done)
{
    if (!ChannelExists(channel)) {
        done({}, MeterFailure::IllegalValue);
        return;
    }
    // Block 0 marks a wait for a bare channel; Complete tests it to choose between FetchChannel
    // and Fetch.
    Await({requester, 0, channel, false, {}, {}, std::move(done)}, {channel});
}

// Notes where each channel's sequence stands now, so that only a later reading counts. If the
// latest is 41, reading 42 satisfies the wait; with no reading so far the mark is 0. One
// unconnected channel fails the whole request at once, before it is queued.
void MeterOperations::Await(WaitingMeasurement waiting, const std::vector<int>& channels)
{
    for (const int channel : channels) {
        if (!IsConnected(channel)) {
            waiting.done({}, waiting.function ? MeterFailure::Stale : MeterFailure::NoUnit);
            return;
        }
        const std::optional<MeterReading> latest = SessionOn(channel)->LatestReading();
        waiting.awaited.emplace_back(channel, latest ? latest->sequence : 0);
    }
    waiting.deadline = std::chrono::steady_clock::now() + kMeasureWait;
    m_measurements.push_back(std::move(waiting));
    // Starting a running QTimer would restart its interval, so frequent requests could keep
    // putting off the deadline check; hence the test.
    if (!m_measureClock.isActive()) m_measureClock.start();
}

// Fetches afresh instead of passing on the reading that ended the wait, so the answer follows the
// expression, correction and functions in force now. It can still carry a failure, for example
// when another operand has gone stale.
void MeterOperations::Complete(WaitingMeasurement& waiting)
{
    BlockValue value;
    MeterFailure failure = MeterFailure::None;
    if (waiting.block != 0)
        failure = Fetch(waiting.block, value);
    else
        failure = FetchChannel(waiting.channel, value.reading);
    waiting.done(value, failure);
}

// Searches the blocks for the channel instead of keeping an index, so SetMath has nothing else to
// update. With two channels and block 2 set to the ratio of 1 and 2, channel 1 gives blocks 1 and
// 2, and channel 2 gives only block 2.
std::vector<int> MeterOperations::BlocksShowing(int channel) const
{
    std::vector<int> blocks;
    for (int block = 1; block <= std::max(ChannelCount(), 1); ++block) {
        const MathExpression expression = Math(block);
        if (expression.a == channel ||
            (expression.function != MathFunction::Channel && expression.b == channel))
            blocks.push_back(block);
    }
    return blocks;
}

void MeterOperations::OnReading(int channel, const MeterReading& reading)
{
    // Every reading counts for the holds and limits of the blocks it shows in.
    for (const int block : BlocksShowing(channel)) {
        BlockValue value;
        // A function whose other operand has no present reading yields nothing, so its holds and
        // limits skip this reading.
        if (Fetch(block, value) != MeterFailure::None) continue;
        // This creates the entry on the first value, so holds build up even for a block whose
        // settings were never changed.
        ReadingFunctions& functions = m_functions[block];
        const long long failedBefore = functions.Failures();
        functions.Take(LevelOf(value));
        // Kept apart from the block's own counter, which ClearFailures can reset; this count only
        // goes up.
        if (functions.Failures() > failedBefore) ++m_limitFailuresSinceStart[block];
    }
    // Finished waits are moved out first and answered after the loop, because a callback may ask
    // for another measurement or call Forget, and both change m_measurements.
    std::vector<WaitingMeasurement> ready;
    std::erase_if(m_measurements, [&](WaitingMeasurement& waiting) {
        // Strikes off this channel only. A wait on channels 1 and 2 stays queued after a reading
        // from 1 until a newer one from 2 arrives.
        std::erase_if(waiting.awaited, [&](const std::pair<int, std::uint64_t>& awaited) {
            return awaited.first == channel && reading.sequence > awaited.second;
        });
        if (!waiting.awaited.empty()) return false;
        ready.push_back(std::move(waiting));
        return true;
    });
    for (WaitingMeasurement& measurement : ready) Complete(measurement);
    // Tested after the callbacks, since one of them may have queued a new measurement that needs
    // the clock.
    if (m_measurements.empty()) m_measureClock.stop();
}

// Serves both the clock and a lost connection. Only channels still awaited are tested, so a unit
// that has already delivered its reading may leave without ending the wait.
void MeterOperations::ExpireMeasurements()
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::pair<WaitingMeasurement, MeterFailure>> expired;
    std::erase_if(m_measurements, [&](WaitingMeasurement& waiting) {
        const bool connected = std::all_of(
            waiting.awaited.begin(), waiting.awaited.end(),
            [this](const std::pair<int, std::uint64_t>& awaited) { return IsConnected(awaited.first); });
        // If the units are still connected, the deadline must have passed, which gives Stale. A
        // lost unit gives NoUnit for a plain channel but Stale for a function, matching what Await
        // and Fetch report.
        if (connected && now < waiting.deadline) return false;
        // No reading came: a unit has gone (or is going), or it no longer sends.
        expired.emplace_back(std::move(waiting), connected || waiting.function
                                                     ? MeterFailure::Stale
                                                     : MeterFailure::NoUnit);
        return true;
    });
    // Answered only after the erase has finished, for the same reason as in OnReading: the
    // callbacks may change the list.
    for (auto& [measurement, failure] : expired) measurement.done({}, failure);
    if (m_measurements.empty()) m_measureClock.stop();
}

// ---- What channels add and blocks make of their readings -------------------------------

PowerCorrection MeterOperations::Correction(int channel) const
{
    const auto found = m_corrections.find(channel);
    return found != m_corrections.end() ? found->second : PowerCorrection{};
}

MeterFailure MeterOperations::SetCorrection(int channel, const PowerCorrection& correction,
                                            Origin origin)
{
    if (!ChannelExists(channel)) return MeterFailure::IllegalValue;
    // Checked before anything is stored, so a refused correction leaves the previous one in force
    // in the map, the session and the store.
    switch (CheckCorrection(correction)) {
        case CorrectionCheck::OutOfRange:
            return MeterFailure::OutOfRange;
        case CorrectionCheck::BadTable:
            return MeterFailure::IllegalValue;
        case CorrectionCheck::Good:
            break;
    }
    m_corrections[channel] = correction;
    if (MeterSession* session = SessionOn(channel)) session->SetCorrection(correction);
    Remember(channel);
    // Comes last, so a listener that asks for the correction gets the new one. It is sent even
    // when the same correction is set again.
    Announce(MeterChange::What::Correction, channel, origin);
    return MeterFailure::None;
}

MeterFailure MeterOperations::TableOffset(int channel, double& offsetDb) const
{
    if (!ChannelExists(channel)) return MeterFailure::IllegalValue;
    const MeterSession* session = SessionOn(channel);
    if (session == nullptr || !session->State().loaded) return MeterFailure::NoUnit;
    // The table is read at the frequency the unit itself holds, which is why the unit's properties
    // must be loaded first.
    offsetDb = OffsetAt(Correction(channel).table, session->State().properties.frequencyMHz);
    return MeterFailure::None;
}

BlockFunctions MeterOperations::FunctionsOf(const ReadingFunctions& functions) const
{
    return {functions.Settings(), functions.Minimum(), functions.Maximum(),
            functions.LatestFails(), functions.Failures()};
}

BlockFunctions MeterOperations::Functions(int block) const
{
    const auto found = m_functions.find(block);
    return found != m_functions.end() ? FunctionsOf(found->second) : BlockFunctions{};
}

MeterFailure MeterOperations::SetFunctions(int block, const ReadingFunctionSettings& settings,
                                           Origin origin)
{
    if (!ChannelExists(block)) return MeterFailure::IllegalValue;
    // Written as a negated comparison so that a NaN limit is refused too; upper < lower would let
    // it through. Equal limits are accepted.
    if (!(settings.upperLimitDbm >= settings.lowerLimitDbm)) return MeterFailure::OutOfRange;
    ReadingFunctions& functions = m_functions[block];
    // Unchanged settings succeed quietly, with no write to the store and no announcement, so front
    // ends that echo a value back do not set off a round of changes.
    if (functions.Settings() == settings) return MeterFailure::None;
    functions.SetAll(settings);
    Remember(block);
    Announce(MeterChange::What::Functions, block, origin);
    return MeterFailure::None;
}

// Takes the block's present level as its reference and turns relative on, leaving the limits as
// they are. For a function block the reference is the computed figure, not a power. A missing unit
// is reported as Stale here.
MeterFailure MeterOperations::SetReferenceFromPresent(int block, Origin origin)
{
    BlockValue value;
    const MeterFailure failure = Fetch(block, value);
    if (failure != MeterFailure::None) return failure == MeterFailure::NoUnit ? MeterFailure::Stale
                                                                              : failure;
    ReadingFunctionSettings settings = Functions(block).settings;
    settings.relativeOn = true;
    settings.referenceDbm = LevelOf(value);
    return SetFunctions(block, settings, origin);
}

void MeterOperations::ResetHold(int block, Origin origin)
{
    const auto found = m_functions.find(block);
    if (found == m_functions.end()) return;
    found->second.ResetHold();
    Announce(MeterChange::What::Functions, block, origin);
}

void MeterOperations::ClearFailures(int block, Origin origin)
{
    const auto found = m_functions.find(block);
    if (found == m_functions.end()) return;
    // Clears the block's own counter only; the count since start that Status reports goes on.
    found->second.ClearFailures();
    Announce(MeterChange::What::Functions, block, origin);
}

// Zero stands for every channel. The maps are emptied before the loop, so Remember writes defaults
// over what the store held; without that the old values would return with the unit. Expressions
// are left to ResetMath.
void MeterOperations::ResetFunctions(Origin origin, int onlyChannel)
{
    if (onlyChannel == 0) {
        m_corrections.clear();
        m_functions.clear();
    } else {
        m_corrections.erase(onlyChannel);
        m_functions.erase(onlyChannel);
    }
    for (MeterSession* session : m_bench.Sessions()) {
        if (onlyChannel != 0 && session->Channel() != onlyChannel) continue;
        session->SetCorrection({});
        Remember(session->Channel());
        Announce(MeterChange::What::Correction, session->Channel(), origin);
        Announce(MeterChange::What::Functions, session->Channel(), origin);
    }
}

// ---- Calculation blocks --------------------------------------------------------------------

MeterFailure MeterOperations::SetMath(int block, const MathExpression& expression, Origin origin)
{
    if (!ChannelExists(block) || !ChannelExists(expression.a)) return MeterFailure::IllegalValue;
    if (expression.function != MathFunction::Channel && !ChannelExists(expression.b))
        return MeterFailure::IllegalValue;
    // A block showing its own channel is the default that Math returns for a missing entry, so
    // block 2 showing channel 2 is erased rather than stored. The second operand plays no part in
    // that.
    if (expression.function == MathFunction::Channel && expression.a == block)
        m_math.erase(block);
    else
        m_math[block] = expression;
    Announce(MeterChange::What::Math, block, origin);
    return MeterFailure::None;
}

// Old entries are taken out of m_math before the first announcement, so listeners already read the
// default. Only blocks that had an expression are announced.
void MeterOperations::ResetMath(Origin origin, int onlyBlock)
{
    std::map<int, MathExpression> was;
    if (onlyBlock == 0) {
        was.swap(m_math);
    } else if (const auto found = m_math.find(onlyBlock); found != m_math.end()) {
        was.insert(*found);
        m_math.erase(found);
    }
    for (const auto& entry : was) Announce(MeterChange::What::Math, entry.first, origin);
}

MathExpression MeterOperations::Math(int block) const
{
    const auto found = m_math.find(block);
    if (found != m_math.end()) return found->second;
    return {MathFunction::Channel, block, 0};
}

// ---- Settings ------------------------------------------------------------------------------

void MeterOperations::SetUp(int channel, const UnitSettingsRequest& settings, Origin origin,
                            SettingDone done)
{
    WaitingSetting setting;
    setting.origin = origin;
    // A whole request brings a value for each setting, so StartNextSetting takes nothing from what
    // the unit holds.
    setting.whole = settings;
    setting.done = std::move(done);
    QueueSetting(channel, std::move(setting));
}

void MeterOperations::SetFrequency(int channel, double hertz, Requester requester, Origin origin,
                                   SettingDone done)
{
    // The fraction of a megahertz is dropped, not rounded: 2,450,900,000 Hz becomes 2450 MHz. The
    // range is judged later, when SetupUnit receives the setting.
    WaitingSetting setting;
    setting.requester = requester;
    setting.origin = origin;
    // The unit takes whole megahertz; truncated as the window's box does.
    setting.frequencyMHz = TruncateToInt(static_cast<float>(hertz / kHertzPerMegahertz));
    setting.done = std::move(done);
    QueueSetting(channel, std::move(setting));
}

void MeterOperations::SetCableLoss(int channel, double db, Requester requester, Origin origin,
                                   SettingDone done)
{
    WaitingSetting setting;
    setting.requester = requester;
    setting.origin = origin;
    setting.cableLossDb = db;
    setting.done = std::move(done);
    QueueSetting(channel, std::move(setting));
}

// Settings for a channel go to the unit one at a time, in the order asked. A missing channel or
// unit is answered at once; otherwise the setting starts now if none of this queue is with the
// unit, or waits for OnSetupFinished.
void MeterOperations::QueueSetting(int channel, WaitingSetting setting)
{
    if (!ChannelExists(channel)) {
        setting.done(MeterFailure::IllegalValue);
        return;
    }
    if (!IsConnected(channel)) {
        setting.done(MeterFailure::NoUnit);
        return;
    }
    ChannelQueue& queue = m_queues[channel];
    queue.settings.push_back(std::move(setting));
    if (!queue.busy) StartNextSetting(channel);
}

void MeterOperations::StartNextSetting(int channel)
{
    ChannelQueue& queue = m_queues[channel];
    MeterSession* session = SessionOn(channel);
    while (!queue.settings.empty() && !queue.busy) {
        WaitingSetting& next = queue.settings.front();
        // The settings not asked for stay as the unit holds them when this one starts.
        const UnitProperties held = session->State().properties;
        // Built when the setting starts, not when it was queued. If a change to 2400 MHz is
        // followed by a cable loss of 1 dB, the second is filled in from what the unit holds after
        // the first, instead of bringing the old frequency back.
        UnitSettingsRequest settings =
            next.whole.value_or(UnitSettingsRequest{held.frequencyMHz, held.cableLossDb,
                                                    held.showDbm, held.showWatt, held.lowFreqCal});
        if (next.frequencyMHz) settings.frequencyMHz = *next.frequencyMHz;
        if (next.cableLossDb) settings.cableLossDb = *next.cableLossDb;
        // The tag written into the queued setting is what OnSetupFinished later compares to
        // recognise its own setup.
        switch (session->SetupUnit(settings, next.origin, &next.tag)) {
            case SetupStart::Started:
                queue.busy = true;
                return;
            case SetupStart::Busy:
                // The setting stays at the front with busy still false, and the end of the other
                // setup brings control back here.
                return;  // a setup that did not come through here: this one follows it
            case SetupStart::NotConnected:
                next.done(MeterFailure::NoUnit);
                break;
            case SetupStart::OutOfRange:
            case SetupStart::CableLossOutOfRange:
                next.done(MeterFailure::OutOfRange);
                break;
        }
        // Reached only for a refused setting; the loop then tries the next one, so a value out of
        // range does not hold up the queue.
        queue.settings.pop_front();
    }
}

void MeterOperations::OnSetupFinished(int channel, OperationTag tag, bool succeeded)
{
    ChannelQueue& queue = m_queues[channel];
    // The tag tells this queue's setup from one started elsewhere on the same session; the latter
    // must not consume the waiting front or answer its callback.
    if (queue.busy && !queue.settings.empty() && queue.settings.front().tag == tag) {
        SettingDone done = std::move(queue.settings.front().done);
        queue.settings.pop_front();
        queue.busy = false;
        done(succeeded ? MeterFailure::None : MeterFailure::NotTaken);
    }
    // Whoever's setup ended, the unit is free for the next one waiting.
    queue.busy = false;
    StartNextSetting(channel);
}

// Drops what a requester still waits for without calling its callbacks, so none of them runs once
// the requester is gone. The clock may tick once more, and ExpireMeasurements then stops it if
// nothing is left.
void MeterOperations::Forget(Requester requester)
{
    std::erase_if(m_measurements, [requester](const WaitingMeasurement& waiting) {
        return waiting.requester == requester;
    });
    for (auto& [channel, queue] : m_queues) {
        // A setting already with the unit goes on; its answer goes nowhere.
        for (std::size_t i = queue.busy ? 1 : 0; i < queue.settings.size();) {
            // An erase moves the next setting into the same index, so the index advances only when
            // nothing was removed.
            if (queue.settings[i].requester == requester)
                queue.settings.erase(queue.settings.begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
        }
        // The front must stay while busy, because OnSetupFinished matches its tag and pops it;
        // only its callback is replaced, by one that does nothing.
        if (queue.busy && !queue.settings.empty() &&
            queue.settings.front().requester == requester)
            queue.settings.front().done = [](MeterFailure) {};
    }
}

#include "session/MeterSession.h"

#include "link/UnitProtocol.h"

namespace {
constexpr char kSetupBusyText[] = "Setting up the unit, please wait...";
}  // namespace

MeterSession::MeterSession(std::string entry, int channel, QObject* parent)
    : QObject(parent),
      m_entry(std::move(entry)),
      m_channel(channel),
      m_logging(*this,
                [this] {
                    {
                        const std::lock_guard<std::mutex> lock(m_inboxLock);
                        m_bRunsEnded = true;
                    }
                    m_wake.Wake();
                }),
      m_wake([this] { TakeEvents(); })
{
    m_state.channel = m_channel;
    m_state.entry = m_entry;
    m_state.serial = m_entry;
    m_unit.StartWorker();
}

MeterSession::~MeterSession()
{
    Close();
}

void MeterSession::BeginClose()
{
    m_requests.RequestStop();
}

void MeterSession::Close()
{
    if (m_bClosed) return;
    m_bClosed = true;
    m_requests.Stop();
    m_setup.reset();
    // Logging runs end when the unit is no longer connected. The front ends are going away:
    // no write failure is told any more, but a run that ended well still shows its file.
    m_bConnected = false;
    for (const MeasurementLogging::EndedRun& run : m_logging.StopAll()) {
        if (!run.writeFailed) emit logFileFinished(run.path, run.origin);
    }
    // Then the worker, so no frame is handed over to a session that is going away.
    m_bAcceptingFrames = false;
    m_unit.StopWorker();
}

UnitState MeterSession::State() const
{
    const std::lock_guard<std::mutex> lock(m_stateLock);
    return m_state;
}

void MeterSession::PublishState(const UnitState& state)
{
    {
        const std::lock_guard<std::mutex> lock(m_stateLock);
        m_state = state;
    }
    {
        // A new frequency brings its own offset from the table, and a new average.
        const std::lock_guard<std::mutex> lock(m_correctionLock);
        if (state.properties.frequencyMHz != m_correctionFrequency) {
            m_correctionFrequency = state.properties.frequencyMHz;
            m_offsetInForce = TotalOffsetDb(m_correction, m_correctionFrequency);
            m_average.Restart();
        }
    }
    emit stateChanged();
}

// ---- What the channel adds to the unit's readings -----------------------------------------

bool MeterSession::SetCorrection(const PowerCorrection& correction)
{
    if (CheckCorrection(correction) != CorrectionCheck::Good) return false;
    const std::lock_guard<std::mutex> lock(m_correctionLock);
    if (correction == m_correction) return true;
    m_correction = correction;
    m_offsetInForce = TotalOffsetDb(m_correction, m_correctionFrequency);
    m_average.SetCount(m_correction.averageCount);
    return true;
}

PowerCorrection MeterSession::Correction() const
{
    const std::lock_guard<std::mutex> lock(m_correctionLock);
    return m_correction;
}

double MeterSession::TableOffsetDb() const
{
    const std::lock_guard<std::mutex> lock(m_correctionLock);
    return OffsetAt(m_correction.table, m_correctionFrequency);
}

double MeterSession::OffsetInForceDb() const
{
    const std::lock_guard<std::mutex> lock(m_correctionLock);
    return m_offsetInForce;
}

void MeterSession::RestartAverage()
{
    const std::lock_guard<std::mutex> lock(m_correctionLock);
    m_average.Restart();
}

std::optional<MeterReading> MeterSession::CurrentReading() const
{
    if (!m_bConnected) return std::nullopt;
    std::optional<MeterReading> latest = m_readings.Latest();
    if (!latest || !IsCurrent(*latest, std::chrono::steady_clock::now())) return std::nullopt;
    return latest;
}

// ---- Connection ---------------------------------------------------------------------------

std::uint64_t MeterSession::Connect(Origin origin)
{
    const OperationTag tag = NewTag(origin);
    if (m_bClosed) return tag.id;
    SetConnected(false);
    SetLink(UnitLink::Opening);
    m_requests.Post([this, tag](std::stop_token stop) {
        Connected event{tag, ConnectToUnit(m_unit, *this, m_entry, stop)};
        if (!stop.stop_requested()) Deliver(std::move(event));
    });
    return tag.id;
}

void MeterSession::LetGo()
{
    if (m_bClosed || State().link == UnitLink::Gone) return;
    SetConnected(false);
    SetLink(UnitLink::Gone);
    // The close's result does not matter: afterwards no device is open either way.
    m_requests.Post([this](std::stop_token) { m_unit.CloseDevice(); });
}

void MeterSession::RequestReading()
{
    m_requests.Post([this](std::stop_token) {
        const std::uint8_t request = kOpcodeReading;
        m_unit.SendFrame(&request, 1);
    });
}

void MeterSession::OnConnected(const Connected& event)
{
    const ConnectionReply& reply = event.reply;
    UnitState state = State();
    if (reply.open != CUSB::OpenOutcome::Opened) {
        state.link = reply.open == CUSB::OpenOutcome::InUse ? UnitLink::InUse : UnitLink::Absent;
        PublishState(state);
        emit connectFinished(event.tag, false);
        return;
    }
    if (!reply.block) {
        state.link = UnitLink::Failed;
        PublishState(state);
        Tell(NoticeKind::UnitNotAnswering, event.tag);
        emit connectFinished(event.tag, false);
        return;
    }
    state.loaded = true;
    state.identityRead = reply.identityRead;
    state.serial = reply.serial;
    state.manufacturer = reply.manufacturer;
    state.block = *reply.block;
    state.properties = DecodeUnitProperties(*reply.block, reply.identityRead, reply.manufacturer);
    state.link = UnitLink::Connected;
    PublishState(state);
    if (state.properties.parameterMismatch)
        Tell(NoticeKind::ParameterMismatch, event.tag, QString::fromStdString(state.serial));
    if (reply.firstReading)
        emit firstReadingTaken(reply.firstReading->power, reply.firstReading->temperature);
    SetConnected(true);
    emit connectFinished(event.tag, true);
}

void MeterSession::SetLink(UnitLink link)
{
    UnitState state = State();
    if (state.link == link) return;
    state.link = link;
    PublishState(state);
}

void MeterSession::SetConnected(bool connected)
{
    if (m_bConnected.exchange(connected) == connected) return;
    RestartAverage();
    emit connectionChanged(connected);
}

// ---- What the link and the request thread hand over ---------------------------------------

bool MeterSession::IsFrameWindowAlive() const
{
    return m_bAcceptingFrames;
}

void MeterSession::PostUnitReading(const UnitReading& reading)
{
    if (!m_bAcceptingFrames) return;
    // The channel's offsets and average make the unit's reading its power. Readers on other
    // threads get it at once, not after the hand-over.
    double power = reading.power;
    {
        const std::lock_guard<std::mutex> lock(m_correctionLock);
        if (m_offsetInForce != 0.0) power += m_offsetInForce;
        power = m_average.Add(power);
    }
    m_readings.Publish(MakeMeterReading(power, reading.temperature, reading.battery,
                                        std::chrono::steady_clock::now(),
                                        std::chrono::system_clock::now()));
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(m_inboxLock);
        // Readings that come while the session has not yet taken the earlier ones need no
        // wake-up: it takes the latest.
        wake = !m_bReadingArrived && m_inbox.empty();
        m_bReadingArrived = true;
    }
    if (wake) m_wake.Wake();
}

void MeterSession::PostUnitFrame(unsigned /*message*/, std::vector<std::uint8_t> frame)
{
    // Only the link's status frame concerns the session: replies and acknowledgements are
    // caught by the requests that wait for them.
    if (frame.empty() || frame[0] != kOpcodeLinkStatus) return;
    Deliver(StatusFrame{});
}

void MeterSession::Deliver(Event event)
{
    if (!m_bAcceptingFrames) return;
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(m_inboxLock);
        wake = !m_bReadingArrived && m_inbox.empty();
        m_inbox.push_back(std::move(event));
    }
    if (wake) m_wake.Wake();
}

void MeterSession::TakeEvents()
{
    std::deque<Event> events;
    bool readingArrived = false;
    bool runsEnded = false;
    {
        const std::lock_guard<std::mutex> lock(m_inboxLock);
        events.swap(m_inbox);
        std::swap(readingArrived, m_bReadingArrived);
        std::swap(runsEnded, m_bRunsEnded);
    }
    for (const Event& event : events) {
        if (m_bClosed) break;
        if (std::holds_alternative<StatusFrame>(event))
            OnStatusFrame();
        else if (const auto* connected = std::get_if<Connected>(&event))
            OnConnected(*connected);
        else if (const auto* setUp = std::get_if<SetUp>(&event))
            OnSetUp(*setUp);
    }
    if (readingArrived && !m_bClosed) OnReadings();
    if (runsEnded) CollectLoggingRuns();
}

void MeterSession::OnStatusFrame()
{
    // The status frame tells whether the unit still talks; it means nothing while the unit
    // is not on line.
    const UnitLink link = State().link;
    if (link != UnitLink::Connected && link != UnitLink::Silent) return;
    const bool alive = m_unit.m_bAlive.load();
    SetLink(alive ? UnitLink::Connected : UnitLink::Silent);
    SetConnected(alive);
}

void MeterSession::OnReadings()
{
    // A unit that fell silent on the open link (a hub's hiccup, a busy moment) and sends
    // readings again is connected again, as it was, without reading it anew.
    if (State().link == UnitLink::Silent) {
        SetLink(UnitLink::Connected);
        SetConnected(true);
    }
    // Readings that come faster than they are shown make one signal with the newest.
    if (const std::optional<MeterReading> latest = m_readings.Latest()) {
        if (m_bConnected) m_recent.Add(latest->arrival, latest->powerDbm);
        emit readingChanged(*latest);
    }
}

// ---- Setup --------------------------------------------------------------------------------

void MeterSession::Tell(NoticeKind kind, OperationTag tag, const QString& argument)
{
    SessionNotice told = SessionNotice::Of(kind, argument);
    told.tag = tag;
    emit notice(told);
}

SetupStart MeterSession::SetupUnit(const UnitSettingsRequest& settings, Origin origin,
                                   OperationTag* startedTag)
{
    const OperationTag tag = NewTag(origin);
    if (m_setup) return SetupStart::Busy;
    if (!m_bConnected) {
        Tell(NoticeKind::NotConnected, tag);
        return SetupStart::NotConnected;
    }
    // The cable loss goes into one byte of tenths: a value outside 0.0 to 25.5 dB does not fit.
    const CableLossEntry cableLoss = CableLossOf(static_cast<float>(settings.cableLossDb));
    if (!cableLoss.inRange) {
        Tell(NoticeKind::CableLossOutOfRange, tag, QString::asprintf("%3.1f", cableLoss.value));
        return SetupStart::CableLossOutOfRange;
    }
    const UnitState state = State();
    const std::optional<UnitParameterBlock> composed =
        ComposeSetupBlock(state.properties.paramHead, cableLoss.tenthsByte, settings.showDbm,
                          settings.showWatt, settings.lowFreqCal, settings.frequencyMHz);
    if (!composed) {
        Tell(NoticeKind::FrequencyOutOfRange, tag, QString::number(settings.frequencyMHz));
        return SetupStart::OutOfRange;
    }

    m_setup = tag;
    if (startedTag) *startedTag = tag;
    emit busyChanged(tag, true, QString::fromLatin1(kSetupBusyText));
    m_requests.Post([this, tag, block = *composed, clock = m_setupClock](std::stop_token stop) {
        SetUp event{tag, WriteSetupToUnit(m_unit, block, clock, stop)};
        if (!stop.stop_requested()) Deliver(std::move(event));
    });
    return SetupStart::Started;
}

void MeterSession::OnSetUp(const SetUp& event)
{
    m_setup.reset();
    emit busyChanged(event.tag, false, QString());
    if (!event.reply.succeeded) {
        // Not connected before the operator is told, so no logging run writes rows meanwhile;
        // the unit did not take its settings, so its readings alone do not connect it again.
        SetLink(UnitLink::Failed);
        SetConnected(false);
        Tell(NoticeKind::SetupFailed, event.tag);
        emit setupFinished(event.tag, false);
        return;
    }
    UnitState state = State();
    state.block = event.reply.stored;
    const bool mismatch = state.properties.parameterMismatch;
    state.properties = DecodeUnitProperties(state.block, state.identityRead, state.manufacturer);
    state.properties.parameterMismatch = mismatch;
    PublishState(state);
    Tell(NoticeKind::SetupSucceeded, event.tag);
    emit setupFinished(event.tag, true);
}

// ---- Logging ------------------------------------------------------------------------------

bool MeterSession::StartLoggingRun(const LogOptions& options)
{
    // Each run keeps its own column list; the session's copy is only the latest one.
    m_columns = options.m_bIncludeHeader && options.m_format == LogFileFormat::Delimited
                    ? ::LogColumns(options.m_bIncludeIndex)
                    : std::vector<LogColumnInfo>{};
    emit logColumnsChanged();
    if (m_logging.StartRun(options, State().serial)) return true;
    Tell(NoticeKind::LogFileOpenError, NewTag(options.m_origin), options.m_strFilePath);
    return false;
}

void MeterSession::CollectLoggingRuns()
{
    // An unattended run that cannot write goes on, and says so once; and once when it writes
    // again.
    for (const MeasurementLogging::RunEvent& event : m_logging.CollectRunEvents()) {
        const bool stopped = event.kind == MeasurementLogging::RunEvent::Kind::WritingStopped;
        SessionNotice told = SessionNotice::Of(
            stopped ? NoticeKind::LogFileWriteStopped : NoticeKind::LogFileWriteResumed, event.path,
            event.missedRows, QString::fromStdString(event.reason));
        told.tag = {event.origin, 0};
        emit notice(told);
    }
    for (const MeasurementLogging::EndedRun& run : m_logging.CollectEndedRuns()) {
        if (run.writeFailed) {
            SessionNotice told = SessionNotice::Of(NoticeKind::LogFileWriteError, run.path, run.rows);
            told.tag = {run.origin, 0};
            emit notice(told);
        } else {
            emit logFileFinished(run.path, run.origin);
        }
    }
}

#include "session/MeterSession.h"

#include <algorithm>
#include <thread>

#include "link/UnitProtocol.h"
#include "measurement/UnitSetup.h"

namespace {

constexpr int kUnitBaudRate = 19200;
// The unit needs a moment after its identity memory was read before it answers requests.
constexpr auto kIdentitySettleTime = std::chrono::milliseconds(500);
constexpr char kSetupBusyText[] = "Setting up the unit, please wait...";
// How often a missing unit is looked for in the device list.
constexpr auto kLookForUnitInterval = std::chrono::milliseconds(1000);

}  // namespace

MeterSession::MeterSession(QObject* parent)
    : QObject(parent),
      m_trace([this]() -> std::optional<double> {
          // A tick records the present reading; without one (no unit, or a unit gone silent)
          // it records a gap, never a stale value.
          const std::optional<MeterReading> current = CurrentReading();
          if (!current) return std::nullopt;
          return current->powerDbm;
      }),
      m_logging(*this,
                [this] {
                    {
                        const std::lock_guard<std::mutex> lock(m_inboxLock);
                        m_bRunsEnded = true;
                    }
                    m_wake.Wake();
                }),
      m_wake([this] { TakeFrames(); })
{
    // The link starts with no owner and no reading.
    m_unit.m_dBattery = 0.0;
    m_unit.m_pOwnerView = nullptr;
    m_unit.m_bWriteAcknowledged = false;
    connect(&m_trace, &TraceRecorder::traceChanged, this, &MeterSession::traceChanged);
    m_reconnectTimer.setInterval(kLookForUnitInterval);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &MeterSession::LookForMissingUnit);
}

MeterSession::~MeterSession()
{
    Close();
}

bool MeterSession::Start()
{
    m_unit.StartWorker();
    const bool connected = ConnectUnit();
    if (connected && m_unit.ReadIdentity()) {
        m_strSerial = QString::fromStdString(m_unit.m_strSerialNumber);
        emit unitPropertiesChanged();
    }
    return connected;
}

void MeterSession::Close()
{
    if (m_bClosed) return;
    m_bClosed = true;
    m_trace.Stop();
    m_reconnectTimer.stop();
    m_setup.reset();
    // Logging runs end when the unit is no longer connected. The front end is going away:
    // no write failure is told any more, but a run that ended well still shows its file.
    m_bConnected = false;
    for (const MeasurementLogging::EndedRun& run : m_logging.StopAll()) {
        if (!run.writeFailed) emit logFileFinished(run.path);
    }
    // Then the worker, so no frame is handed over to a session that is going away.
    m_bAcceptingFrames = false;
    m_unit.StopWorker();
}

int MeterSession::UnitFrequencyMHz() const
{
    return ParameterFrequencyMHz(m_unitBlock);
}

double MeterSession::UnitCableLossDb() const
{
    return ParameterCableLossDb(m_unitBlock);
}

std::optional<MeterReading> MeterSession::CurrentReading() const
{
    if (!m_bConnected) return std::nullopt;
    std::optional<MeterReading> latest = m_readings.Latest();
    if (!latest || !IsCurrent(*latest, std::chrono::steady_clock::now())) return std::nullopt;
    return latest;
}

// ---- Connection ---------------------------------------------------------------------------

bool MeterSession::ConnectUnit()
{
    return ConnectUnitNamed(m_strNamedSerial);
}

bool MeterSession::ConnectUnitNamed(const std::string& serial)
{
    m_bSilenced = false;
    // Whatever the link still holds goes first, connected or not: a unit that fell silent or
    // was pulled out keeps its device open, and a port that comes back on the same node is
    // listed again only once its old device is let go.
    CloseUnit();
    SetConnected(false);

    int count = 0;
    std::vector<DeviceEntry> entries;
    if (!EnumerateDevices(count, entries)) {
        Tell(NoticeKind::DiscoveryFailed);
        return false;
    }
    std::optional<int> chosen;
    if (serial.empty()) {
        chosen = SelectUnit(entries, m_unitChooser);
    } else {
        chosen = SelectUnitBySerial(entries, serial);
        if (!chosen) Tell(NoticeKind::NamedUnitMissing, QString::fromStdString(serial));
    }
    if (!chosen) return false;
    if (!m_unit.OpenBySerial(entries[static_cast<std::size_t>(*chosen)].m_strSerialNumber,
                             kUnitBaudRate))
        return false;

    // From now on every frame reaches the session.
    m_unit.SetOwner(this, WM_UNIT_FRAME);

    bool identityRead = false;
    if (m_unit.ReadIdentity()) {
        std::this_thread::sleep_for(kIdentitySettleTime);
        m_strSerial = QString::fromStdString(m_unit.m_strSerialNumber);
        m_strUnitManufacturer = QString::fromStdString(m_unit.m_strManufacturer);
        identityRead = true;
    } else {
        // A unit without identity memory (a port named by its path, an adapter without USB
        // strings) is the device the list named: never a serial number of another unit.
        m_strSerial =
            QString::fromStdString(entries[static_cast<std::size_t>(*chosen)].m_strSerialNumber);
        m_strUnitManufacturer.clear();
    }

    UnitParameterBlock block{};
    if (!m_unit.ReadParameters(block)) {
        SetConnected(false);
        // Close what was just opened, so that the next attempt can open the unit again.
        CloseUnit();
        Tell(NoticeKind::UnitNotAnswering);
        return false;
    }

    m_unitBlock = block;
    const UnitProperties properties =
        DecodeUnitProperties(block, identityRead, m_strUnitManufacturer.toStdString());
    if (properties.parameterMismatch) Tell(NoticeKind::ParameterMismatch, m_strSerial);
    ApplyUnitProperties(properties);

    double power = 0.0;
    double temperature = 0.0;
    double battery = 0.0;
    if (m_unit.RequestReading(power, temperature, battery))
        emit firstReadingTaken(power, temperature);

    m_strConnectedEntry = entries[static_cast<std::size_t>(*chosen)].m_strSerialNumber;
    m_bUnitLeftList = false;
    SetConnected(true);
    return true;
}

void MeterSession::CloseUnit()
{
    // The close's result does not matter: afterwards no device is open either way. The
    // watchdog starts counting afresh.
    m_unit.CloseDevice();
    m_unit.m_nIdleTicks = 0;
}

void MeterSession::ApplyUnitProperties(const UnitProperties& properties)
{
    m_unitParamHead = properties.paramHead;
    m_strCalDate = QString::fromStdString(properties.calDate);
    m_strFirmware = QString::fromStdString(properties.firmware);
    m_dCableLoss = properties.cableLoss;
    m_bShowDbm = properties.showDbm;
    m_bShowWatt = properties.showWatt;
    m_bLowFreqCal = properties.lowFreqCal;
    m_nFrequency = properties.frequency;
    m_strFrequency = QString::fromStdString(properties.frequencyText);
    m_dModulation = properties.modulation;
    m_strModulation = QString::fromStdString(properties.modulationText);
    emit unitPropertiesChanged();
}

void MeterSession::SetConnected(bool connected)
{
    if (m_bConnected.exchange(connected) != connected) emit connectionChanged(connected);
}

// ---- Frames from the link -----------------------------------------------------------------

bool MeterSession::IsFrameWindowAlive() const
{
    return m_bAcceptingFrames;
}

void MeterSession::PostUnitFrame(unsigned /*message*/, std::vector<std::uint8_t> frame)
{
    if (!m_bAcceptingFrames) return;
    // Readers on other threads get the reading at once, not after the hand-over.
    if (const std::optional<UnitReading> reading = DecodeReadingFrame(frame.data(), frame.size())) {
        m_readings.Publish(MakeMeterReading(reading->power, reading->temperature, reading->battery,
                                            std::chrono::steady_clock::now(),
                                            std::chrono::system_clock::now()));
    }
    bool wasEmpty = false;
    {
        const std::lock_guard<std::mutex> lock(m_inboxLock);
        wasEmpty = m_inbox.empty();
        m_inbox.push_back(std::move(frame));
    }
    // Frames that come while the session has not yet taken the earlier ones need no wake-up.
    if (wasEmpty) m_wake.Wake();
}

void MeterSession::TakeFrames()
{
    std::deque<std::vector<std::uint8_t>> frames;
    bool runsEnded = false;
    {
        const std::lock_guard<std::mutex> lock(m_inboxLock);
        frames.swap(m_inbox);
        std::swap(runsEnded, m_bRunsEnded);
    }
    bool readingArrived = false;
    for (const std::vector<std::uint8_t>& frame : frames) {
        OnUnitFrame(frame);
        readingArrived = readingArrived || (!frame.empty() && frame[0] == kOpcodeReading);
    }
    // Frames that come faster than they are shown make one signal with the newest reading.
    if (readingArrived) {
        if (const std::optional<MeterReading> latest = m_readings.Latest())
            emit readingChanged(*latest);
    }
    if (runsEnded) CollectLoggingRuns();
}

void MeterSession::OnUnitFrame(const std::vector<std::uint8_t>& frame)
{
    const std::size_t length = std::min(frame.size(), m_frame.size());
    std::copy_n(frame.begin(), length, m_frame.begin());
    m_nFrameLen = static_cast<int>(length);
    if (length == 0) return;
    // The status frame tells whether the unit still talks.
    if (frame[0] == kOpcodeLinkStatus) {
        const bool alive = m_unit.m_bAlive.load();
        if (!alive && m_bConnected) m_bSilenced = true;
        if (alive) m_bSilenced = false;
        SetConnected(alive);
        return;
    }
    // A unit that fell silent on the open link (a hub's hiccup, a busy moment) and sends
    // readings again is connected again, as it was, without reading it anew.
    if (m_bSilenced && frame[0] == kOpcodeReading && DecodeReadingFrame(frame.data(), length)) {
        m_bSilenced = false;
        SetConnected(true);
    }
}

// ---- Operator actions ---------------------------------------------------------------------

void MeterSession::Tell(NoticeKind kind, const QString& argument)
{
    emit notice(SessionNotice::Of(kind, argument));
}

bool MeterSession::Ask(NoticeKind kind)
{
    return m_askQuestion && m_askQuestion(SessionNotice::Of(kind));
}

SetupStart MeterSession::SetupUnit(const SetupEntries& entries)
{
    if (m_setup) return SetupStart::Busy;
    if (!m_bConnected) {
        Tell(NoticeKind::NotConnected);
        return SetupStart::NotConnected;
    }

    // The display options are taken even when the entries are refused, the cable loss only
    // when the unit can store it: a value outside 0.0 to 25.5 dB would not fit its byte.
    const CableLossEntry cableLoss = ParseCableLoss(entries.cableLossText);
    m_bShowDbm = entries.showDbm;
    m_bShowWatt = entries.showWatt;
    if (!cableLoss.inRange) {
        Tell(NoticeKind::CableLossOutOfRange, QString::asprintf("%3.1f", cableLoss.value));
        return SetupStart::CableLossOutOfRange;
    }
    m_dCableLoss = cableLoss.value;

    const int frequency = ParseFrequency(entries.frequencyText);
    if (NeedsLowFrequencyQuestion(frequency, m_bLowFreqCal))
        m_bLowFreqCal = Ask(NoticeKind::LowFrequencyQuestion);

    const std::optional<UnitParameterBlock> composed = ComposeSetupBlock(
        m_unitParamHead, cableLoss.tenthsByte, m_bShowDbm, m_bShowWatt, m_bLowFreqCal, frequency);
    if (!composed) {
        Tell(NoticeKind::FrequencyOutOfRange, QString::number(frequency));
        return SetupStart::OutOfRange;
    }
    m_dModulation = 0.0;

    emit busyChanged(true, QString::fromLatin1(kSetupBusyText));
    m_setup = std::make_unique<UnitSetupOperation>(m_unit, *composed, m_setupClock);
    connect(m_setup.get(), &UnitSetupOperation::finished, this, &MeterSession::OnSetupFinished,
            Qt::QueuedConnection);
    m_setup->Start();
    return SetupStart::Started;
}

void MeterSession::OnSetupFinished(bool succeeded)
{
    if (!m_setup) return;  // the session was closed meanwhile
    if (succeeded) m_unitBlock = m_setup->Stored();
    m_setup.reset();
    emit busyChanged(false, QString());
    if (!succeeded) {
        // Not connected before the operator is told, so no logging run writes rows meanwhile;
        // the unit did not take its settings, so its readings alone do not connect it again.
        m_bSilenced = false;
        // An unattended front end opens the unit anew at its next look.
        m_bUnitLeftList = true;
        SetConnected(false);
        Tell(NoticeKind::SetupFailed);
        emit setupFinished(false);
        return;
    }
    double power = 0.0;
    double temperature = 0.0;
    double battery = 0.0;
    m_unit.RequestReading(power, temperature, battery);  // refreshes the link's reading only
    m_unit.m_bWriteAcknowledged = false;
    Tell(NoticeKind::SetupSucceeded);
    emit setupFinished(true);
}

void MeterSession::StartLogging(const std::string& rateText, const SaveOptionsPrompt& prompt)
{
    if (!m_bConnected) {
        Tell(NoticeKind::NotConnected);
        return;
    }
    const SaveRate rate = ParseSaveRate(rateText);
    if (rate.status == SaveRateStatus::TooShort) {
        Tell(NoticeKind::SaveRateTooShort);
        return;
    }
    if (rate.status == SaveRateStatus::TooLong) {
        Tell(NoticeKind::SaveRateTooLong);
        return;
    }

    const SaveTableChoice choice = prompt ? prompt() : SaveTableChoice{};
    if (!choice.accepted || !choice.fileChosen) return;

    LogOptions options;
    options.m_strFilePath = choice.filePath;
    options.m_chDelimiter = choice.delimiter;
    options.m_bIncludeHeader = choice.includeHeader;
    options.m_bIncludeIndex = choice.includeIndex;
    options.m_nPeriodMs = rate.periodMs;

    // Each run keeps its own column list; the session's copy is only the latest one.
    m_columns = options.m_bIncludeHeader ? LogColumns(options.m_bIncludeIndex)
                                         : std::vector<LogColumnInfo>{};
    emit logColumnsChanged();

    StartLoggingRun(options);
}

bool MeterSession::StartLoggingRun(const LogOptions& options)
{
    if (m_logging.StartRun(options, m_strSerial.toLatin1().toStdString())) return true;
    Tell(NoticeKind::LogFileOpenError, options.m_strFilePath);
    return false;
}

void MeterSession::SetReconnecting(bool reconnecting)
{
    if (reconnecting)
        m_reconnectTimer.start();
    else
        m_reconnectTimer.stop();
}

void MeterSession::LookForMissingUnit()
{
    if (m_bConnected || m_setup || m_bClosed) return;
    const std::string target = m_strNamedSerial.empty() ? m_strConnectedEntry : m_strNamedSerial;
    if (target.empty()) return;
    int count = 0;
    std::vector<DeviceEntry> entries;
    if (!EnumerateDevices(count, entries)) return;
    if (!SelectUnitBySerial(entries, target)) {
        if (!m_bUnitLeftList) {
            // Gone from the list: let go of the dead device, so its node can come back.
            m_bUnitLeftList = true;
            CloseUnit();
        }
        return;
    }
    // A unit that is listed but silent is still on its open link: its readings, once they
    // come, connect it again. Only a unit that left the list and came back is opened anew.
    if (m_bUnitLeftList) ConnectUnitNamed(target);
}

void MeterSession::CollectLoggingRuns()
{
    for (const MeasurementLogging::EndedRun& run : m_logging.CollectEndedRuns()) {
        if (run.writeFailed)
            emit notice(SessionNotice::Of(NoticeKind::LogFileWriteError, run.path, run.rows));
        else
            emit logFileFinished(run.path);
    }
}

void MeterSession::PlayTrace(const std::string& periodText)
{
    switch (m_trace.Play(periodText)) {
        case TraceStartResult::Started:
            break;
        case TraceStartResult::TimeSettingError:
            Tell(NoticeKind::TimeSettingError);
            break;
        case TraceStartResult::PeriodTooLong:
            Tell(NoticeKind::PeriodTooLong);
            break;
    }
}

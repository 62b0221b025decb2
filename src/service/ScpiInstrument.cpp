#include "service/ScpiInstrument.h"

#include "measurement/TextFormat.h"

namespace {

// Event status register bits.
constexpr int kOperationComplete = 1 << 0;
constexpr int kDeviceError = 1 << 3;
constexpr int kExecutionError = 1 << 4;
constexpr int kCommandError = 1 << 5;
// Status byte bit: the error queue holds something.
constexpr int kErrorAvailable = 1 << 2;

constexpr std::chrono::milliseconds kMeasureCheck{50};
constexpr double kHertzPerMegahertz = 1e6;

const std::vector<scpi::Suffix> kFrequencySuffixes = {
    {"HZ", 1.0}, {"KHZ", 1e3}, {"MHZ", 1e6}, {"GHZ", 1e9}};
const std::vector<scpi::Suffix> kLossSuffixes = {{"DB", 1.0}};

// Commands that measure with the unit or change it: without a unit they fail at once.
bool NeedsUnit(scpi::CommandId id)
{
    switch (id) {
        case scpi::CommandId::MeasurePower:
        case scpi::CommandId::MeasureTemperature:
        case scpi::CommandId::MeasureBattery:
        case scpi::CommandId::FetchPower:
        case scpi::CommandId::Frequency:
        case scpi::CommandId::CableLoss:
            return true;
        default:
            return false;
    }
}

std::string PowerText(double dbm, double watt, bool watts)
{
    return watts ? FormatText("%.6E", watt) : FormatText("%.2f", dbm);
}

}  // namespace

ScpiInstrument::ScpiInstrument(MeterSession& session, QObject* parent)
    : QObject(parent), m_session(session)
{
    connect(&m_session, &MeterSession::readingChanged, this, &ScpiInstrument::OnReading);
    connect(&m_session, &MeterSession::setupFinished, this, &ScpiInstrument::OnSetupFinished);
    connect(&m_session, &MeterSession::connectionChanged, this, [this](bool connected) {
        if (!connected) ExpireMeasurements();
    });
    m_measureClock.setInterval(kMeasureCheck);
    connect(&m_measureClock, &QTimer::timeout, this, &ScpiInstrument::ExpireMeasurements);
}

void ScpiInstrument::CountError(int code, ScpiClientState& client)
{
    if (code <= -100 && code > -200)
        client.eventStatus |= kCommandError;
    else if (code <= -200 && code > -300)
        client.eventStatus |= kExecutionError;
    else if (code <= -300 && code > -400)
        client.eventStatus |= kDeviceError;
}

void ScpiInstrument::Execute(std::uint64_t clientId, const scpi::Command& command,
                             ScpiClientState& client, Done done)
{
    using scpi::CommandId;
    if (NeedsUnit(command.id) && !m_session.IsConnected()) {
        done({std::nullopt, scpi::kHardwareMissing});
        return;
    }
    switch (command.id) {
        case CommandId::Identify:
            done({"Quenmark,Corvane Power Meter," + m_session.m_strSerial.toStdString() + "," +
                        m_session.m_strFirmware.toStdString(),
                    scpi::kNoError});
            return;
        case CommandId::Reset:
            client.watts = false;
            done({});
            return;
        case CommandId::ClearStatus:
            client.errors.Clear();
            client.eventStatus = 0;
            done({});
            return;
        case CommandId::OperationComplete:
            // A client's commands run one after the other, so its earlier ones are done.
            if (command.query) {
                done({"1", scpi::kNoError});
            } else {
                client.eventStatus |= kOperationComplete;
                done({});
            }
            return;
        case CommandId::Wait:
            done({});
            return;
        case CommandId::EventStatus: {
            const int status = client.eventStatus;
            client.eventStatus = 0;
            done({std::to_string(status), scpi::kNoError});
            return;
        }
        case CommandId::StatusByte:
            done({std::to_string(client.errors.Empty() ? 0 : kErrorAvailable), scpi::kNoError});
            return;
        case CommandId::SystemError:
            done({client.errors.Pop(), scpi::kNoError});
            return;
        case CommandId::PowerUnit:
            if (command.query) {
                done({client.watts ? "W" : "DBM", scpi::kNoError});
                return;
            }
            switch (scpi::ParseChoice(command.parameters.front(), {"DBM", "Watt"})) {
                case 0:
                    client.watts = false;
                    break;
                case 1:
                    client.watts = true;
                    break;
                default:
                    done({std::nullopt, scpi::kIllegalParameterValue});
                    return;
            }
            done({});
            return;
        case CommandId::MeasurePower:
        case CommandId::MeasureTemperature:
        case CommandId::MeasureBattery:
            StartMeasurement(clientId, command.id, client.watts, std::move(done));
            return;
        case CommandId::FetchPower: {
            const std::optional<MeterReading> current = m_session.CurrentReading();
            if (!current) {
                done({std::nullopt, scpi::kDataStale});
                return;
            }
            done(Answer(command.id, client.watts, *current));
            return;
        }
        case CommandId::Frequency:
        case CommandId::CableLoss:
            if (command.query) {
                // What the unit holds, in hertz and decibels.
                done(
                    command.id == CommandId::Frequency
                        ? Outcome{std::to_string(
                                      static_cast<long long>(m_session.UnitFrequencyMHz()) *
                                      1000000LL),
                                  scpi::kNoError}
                        : Outcome{FormatText("%.1f", m_session.UnitCableLossDb()), scpi::kNoError});
                return;
            }
            {
                // A refusal is told at once; a setting that went to the unit tells later.
                const Outcome refused = Set(command.id, command.parameters.front(), clientId, done);
                if (refused.error != scpi::kNoError) done(refused);
            }
            return;
    }
}

ScpiInstrument::Outcome ScpiInstrument::Answer(scpi::CommandId id, bool watts,
                                               const MeterReading& reading) const
{
    switch (id) {
        case scpi::CommandId::MeasureTemperature:
            return {FormatText("%.2f", reading.temperatureC), scpi::kNoError};
        case scpi::CommandId::MeasureBattery:
            return {FormatText("%.0f", reading.battery), scpi::kNoError};
        default:
            return {PowerText(reading.powerDbm, reading.powerWatt, watts), scpi::kNoError};
    }
}

void ScpiInstrument::StartMeasurement(std::uint64_t clientId, scpi::CommandId id, bool watts,
                                      Done done)
{
    const std::optional<MeterReading> latest = m_session.LatestReading();
    m_measurements.push_back({clientId, id, watts, latest ? latest->sequence : 0,
                              std::chrono::steady_clock::now() + kMeasureWait, std::move(done)});
    if (!m_measureClock.isActive()) m_measureClock.start();
}

void ScpiInstrument::OnReading(const MeterReading& reading)
{
    std::vector<Measurement> ready;
    std::erase_if(m_measurements, [&](Measurement& waiting) {
        if (reading.sequence <= waiting.seenSequence) return false;
        ready.push_back(std::move(waiting));
        return true;
    });
    for (Measurement& measurement : ready)
        measurement.done(Answer(measurement.id, measurement.watts, reading));
    if (m_measurements.empty()) m_measureClock.stop();
}

void ScpiInstrument::ExpireMeasurements()
{
    const auto now = std::chrono::steady_clock::now();
    const bool connected = m_session.IsConnected();
    std::vector<Measurement> expired;
    std::erase_if(m_measurements, [&](Measurement& waiting) {
        if (connected && now < waiting.deadline) return false;
        expired.push_back(std::move(waiting));
        return true;
    });
    // No reading came: the unit has gone (or is going), or it no longer sends.
    for (Measurement& measurement : expired)
        measurement.done({std::nullopt, connected ? scpi::kDataStale : scpi::kHardwareMissing});
    if (m_measurements.empty()) m_measureClock.stop();
}

ScpiInstrument::Outcome ScpiInstrument::Set(scpi::CommandId id, const std::string& parameter,
                                            std::uint64_t clientId, Done& done)
{
    // The setting not asked for stays as the unit holds it.
    SetupEntries entries;
    entries.frequencyText = std::to_string(m_session.UnitFrequencyMHz());
    entries.cableLossText = FormatText("%.1f", m_session.UnitCableLossDb());
    entries.showDbm = (m_session.m_unitBlock[kParamFlags] & kFlagShowDbm) != 0;
    entries.showWatt = (m_session.m_unitBlock[kParamFlags] & kFlagShowWatt) != 0;
    if (id == scpi::CommandId::Frequency) {
        const scpi::Number hertz = scpi::ParseNumber(parameter, kFrequencySuffixes);
        if (hertz.error != scpi::kNoError) return {std::nullopt, hertz.error};
        // The unit takes whole megahertz; the setup truncates as the window's box does.
        entries.frequencyText = FormatText("%.6f", hertz.value / kHertzPerMegahertz);
    } else {
        const scpi::Number loss = scpi::ParseNumber(parameter, kLossSuffixes);
        if (loss.error != scpi::kNoError) return {std::nullopt, loss.error};
        entries.cableLossText = FormatText("%.6f", loss.value);
    }
    QueueSetting(clientId, entries, std::move(done));
    return {};
}

void ScpiInstrument::QueueSetting(std::uint64_t clientId, const SetupEntries& entries, Done done)
{
    m_settings.push_back({clientId, entries, std::move(done)});
    if (!m_bSetting) StartNextSetting();
}

void ScpiInstrument::StartNextSetting()
{
    while (!m_settings.empty() && !m_bSetting) {
        Setting& next = m_settings.front();
        switch (m_session.SetupUnit(next.entries)) {
            case SetupStart::Started:
                m_bSetting = true;
                return;
            case SetupStart::Busy:
                return;  // the window's setup: this one follows when that has finished
            case SetupStart::NotConnected:
                next.done({std::nullopt, scpi::kHardwareMissing});
                break;
            case SetupStart::OutOfRange:
            case SetupStart::CableLossOutOfRange:
                next.done({std::nullopt, scpi::kDataOutOfRange});
                break;
        }
        m_settings.pop_front();
    }
}

void ScpiInstrument::OnSetupFinished(bool succeeded)
{
    if (m_bSetting && !m_settings.empty()) {
        Done done = std::move(m_settings.front().done);
        m_settings.pop_front();
        m_bSetting = false;
        done(succeeded ? Outcome{} : Outcome{std::nullopt, scpi::kHardwareError});
    }
    m_bSetting = false;
    StartNextSetting();
}

void ScpiInstrument::Forget(std::uint64_t clientId)
{
    std::erase_if(m_measurements,
                  [clientId](const Measurement& waiting) { return waiting.clientId == clientId; });
    // A setting already with the unit goes on; its answer goes nowhere.
    for (std::size_t i = m_bSetting ? 1 : 0; i < m_settings.size();) {
        if (m_settings[i].clientId == clientId)
            m_settings.erase(m_settings.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    if (m_bSetting && !m_settings.empty() && m_settings.front().clientId == clientId)
        m_settings.front().done = [](const Outcome&) {};
}

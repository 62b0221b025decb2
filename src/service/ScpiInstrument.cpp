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

// The error a failure of the meter's operations stands for.
int ErrorOf(MeterFailure failure)
{
    switch (failure) {
        case MeterFailure::None:
            return scpi::kNoError;
        case MeterFailure::NoUnit:
            return scpi::kHardwareMissing;
        case MeterFailure::Stale:
            return scpi::kDataStale;
        case MeterFailure::OutOfRange:
            return scpi::kDataOutOfRange;
        case MeterFailure::IllegalValue:
            return scpi::kIllegalParameterValue;
        case MeterFailure::NotTaken:
            return scpi::kHardwareError;
    }
    return scpi::kHardwareError;
}

std::string PowerText(double dbm, double watt, bool watts)
{
    return watts ? FormatText("%.6E", watt) : FormatText("%.2f", dbm);
}

}  // namespace

ScpiInstrument::ScpiInstrument(MeterOperations& meter, QObject* parent)
    : QObject(parent), m_meter(meter)
{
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
    constexpr int kChannel = 1;
    const std::optional<UnitState> unit = m_meter.Unit(kChannel);
    if (NeedsUnit(command.id) && (!unit || !unit->IsConnected())) {
        done({std::nullopt, scpi::kHardwareMissing});
        return;
    }
    switch (command.id) {
        case CommandId::Identify: {
            // Before a unit has told who it is, the serial number it is listed under.
            const std::string serial = unit ? unit->serial : m_meter.NamedSerial();
            const std::string firmware =
                unit && unit->loaded ? unit->properties.firmware : std::string("0.00");
            done({"Quenmark,Corvane Power Meter," + serial + "," + firmware, scpi::kNoError});
            return;
        }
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
            m_meter.Measure(kChannel, clientId,
                            [this, id = command.id, watts = client.watts,
                             done = std::move(done)](const BlockValue& value, MeterFailure failure) {
                                if (failure != MeterFailure::None)
                                    done({std::nullopt, ErrorOf(failure)});
                                else
                                    done(Answer(id, watts, value.reading));
                            });
            return;
        case CommandId::FetchPower: {
            BlockValue value;
            const MeterFailure failure = m_meter.Fetch(kChannel, value);
            if (failure != MeterFailure::None) {
                done({std::nullopt, ErrorOf(failure)});
                return;
            }
            done(Answer(command.id, client.watts, value.reading));
            return;
        }
        case CommandId::Frequency:
        case CommandId::CableLoss:
            if (command.query) {
                // What the unit holds, in hertz and decibels.
                done(command.id == CommandId::Frequency
                         ? Outcome{std::to_string(static_cast<long long>(
                                                      ParameterFrequencyMHz(unit->block)) *
                                                  1000000LL),
                                   scpi::kNoError}
                         : Outcome{FormatText("%.1f", ParameterCableLossDb(unit->block)),
                                   scpi::kNoError});
                return;
            }
            Set(command.id, command.parameters.front(), clientId, std::move(done));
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

void ScpiInstrument::Set(scpi::CommandId id, const std::string& parameter,
                         std::uint64_t clientId, Done done)
{
    constexpr int kChannel = 1;
    // A refusal is told at once; a setting that went to the unit tells later.
    const scpi::Number number = scpi::ParseNumber(
        parameter, id == scpi::CommandId::Frequency ? kFrequencySuffixes : kLossSuffixes);
    if (number.error != scpi::kNoError) {
        done({std::nullopt, number.error});
        return;
    }
    auto answer = [done = std::move(done)](MeterFailure failure) {
        done(failure == MeterFailure::None ? Outcome{} : Outcome{std::nullopt, ErrorOf(failure)});
    };
    if (id == scpi::CommandId::Frequency)
        m_meter.SetFrequency(kChannel, number.value, clientId, std::move(answer));
    else
        m_meter.SetCableLoss(kChannel, number.value, clientId, std::move(answer));
}

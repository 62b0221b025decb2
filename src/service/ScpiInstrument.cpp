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

// What a calculation block shows, as MEAS? and FETC? answer it.
std::string BlockText(const BlockValue& value, bool watts)
{
    switch (value.function) {
        case MathFunction::Channel:
            return PowerText(value.reading.powerDbm, value.reading.powerWatt, watts);
        case MathFunction::Ratio:
            // A ratio of powers in dB with dBm, and a plain number (written as W answers
            // are) with W.
            return watts ? FormatText("%.6E", value.linear) : FormatText("%.2f", value.figure);
        case MathFunction::ReturnLoss:
            return FormatText("%.2f", value.figure);
        case MathFunction::Reflection:
            return FormatText("%.4f", value.figure);
        case MathFunction::Swr:
            return FormatText("%.3f", value.figure);
    }
    return {};
}

// What a channel's own reading answers: its power, temperature or battery.
std::string ReadingText(scpi::CommandId id, const MeterReading& reading, bool watts)
{
    switch (id) {
        case scpi::CommandId::MeasureTemperature:
            return FormatText("%.2f", reading.temperatureC);
        case scpi::CommandId::MeasureBattery:
            return FormatText("%.0f", reading.battery);
        default:
            return PowerText(reading.powerDbm, reading.powerWatt, watts);
    }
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
    const int suffix = command.suffix;
    switch (command.id) {
        case CommandId::Identify: {
            // The unit on channel 1; before a unit has told who it is, the serial number it
            // is listed under.
            const std::optional<UnitState> unit = m_meter.Unit(1);
            const std::string serial = unit ? unit->serial : m_meter.NamedSerial();
            const std::string firmware =
                unit && unit->loaded ? unit->properties.firmware : std::string("0.00");
            done({"Quenmark,Corvane Power Meter," + serial + "," + firmware, scpi::kNoError});
            return;
        }
        case CommandId::Reset:
            // The client's own unit of power, and the instrument's calculation blocks.
            client.watts = false;
            m_meter.ResetMath();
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
        case CommandId::Catalog: {
            std::string catalog;
            for (const std::string& serial : m_meter.Catalog())
                catalog += (catalog.empty() ? "" : ",") + scpi::QuotedString(serial);
            done({catalog.empty() ? scpi::QuotedString({}) : catalog, scpi::kNoError});
            return;
        }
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
        case CommandId::Math: {
            if (!m_meter.ChannelExists(suffix)) {
                done({std::nullopt, scpi::kIllegalParameterValue});
                return;
            }
            if (command.query) {
                done({scpi::MathExpressionText(m_meter.Math(suffix)), scpi::kNoError});
                return;
            }
            MathExpression expression;
            const int error = scpi::ParseMathExpression(command.parameters.front(), expression);
            if (error != scpi::kNoError) {
                done({std::nullopt, error});
                return;
            }
            const MeterFailure failure = m_meter.SetMath(suffix, expression);
            done(failure == MeterFailure::None ? Outcome{} : Outcome{std::nullopt, ErrorOf(failure)});
            return;
        }
        case CommandId::MeasurePower:
            m_meter.Measure(suffix, clientId,
                            [watts = client.watts, done = std::move(done)](const BlockValue& value,
                                                                           MeterFailure failure) {
                                if (failure != MeterFailure::None)
                                    done({std::nullopt, ErrorOf(failure)});
                                else
                                    done({BlockText(value, watts), scpi::kNoError});
                            });
            return;
        case CommandId::MeasureTemperature:
        case CommandId::MeasureBattery:
            m_meter.MeasureChannel(
                suffix, clientId,
                [id = command.id, watts = client.watts, done = std::move(done)](
                    const BlockValue& value, MeterFailure failure) {
                    if (failure != MeterFailure::None)
                        done({std::nullopt, ErrorOf(failure)});
                    else
                        done({ReadingText(id, value.reading, watts), scpi::kNoError});
                });
            return;
        case CommandId::FetchPower: {
            BlockValue value;
            const MeterFailure failure = m_meter.Fetch(suffix, value);
            if (failure != MeterFailure::None) {
                done({std::nullopt, ErrorOf(failure)});
                return;
            }
            done({BlockText(value, client.watts), scpi::kNoError});
            return;
        }
        case CommandId::Frequency:
        case CommandId::CableLoss: {
            // Without a unit a setting fails at once, before its value is read.
            const std::optional<UnitState> unit = m_meter.Unit(suffix);
            if (!m_meter.ChannelExists(suffix)) {
                done({std::nullopt, scpi::kIllegalParameterValue});
                return;
            }
            if (!unit || !unit->IsConnected()) {
                done({std::nullopt, scpi::kHardwareMissing});
                return;
            }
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
            Set(command, clientId, std::move(done));
            return;
        }
    }
}

void ScpiInstrument::Set(const scpi::Command& command, std::uint64_t clientId, Done done)
{
    const bool frequency = command.id == scpi::CommandId::Frequency;
    // A refusal is told at once; a setting that went to the unit tells later.
    const scpi::Number number = scpi::ParseNumber(command.parameters.front(),
                                                  frequency ? kFrequencySuffixes : kLossSuffixes);
    if (number.error != scpi::kNoError) {
        done({std::nullopt, number.error});
        return;
    }
    auto answer = [done = std::move(done)](MeterFailure failure) {
        done(failure == MeterFailure::None ? Outcome{} : Outcome{std::nullopt, ErrorOf(failure)});
    };
    if (frequency)
        m_meter.SetFrequency(command.suffix, number.value, clientId, std::move(answer));
    else
        m_meter.SetCableLoss(command.suffix, number.value, clientId, std::move(answer));
}

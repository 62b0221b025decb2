/*
 * Carries out parsed SCPI commands on the meter and turns the results into answer text or error
 * codes. Execute is the entry: it maps the client's channel, then answers from the client's state,
 * asks the meter, or passes the command on to ChannelFunction, BlockFunction or Set. Measurements
 * and settings sent to the unit report through a callback given to the meter; the other commands
 * call done before Execute returns. Errors, event status and the unit of power live in the
 * client's ScpiClientState, while corrections, calculations and limits are read from and written
 * to the meter.
 */
#include "service/ScpiInstrument.h"

#include <cmath>

#include "measurement/TextFormat.h"
#include "service/InstrumentIdentity.h"

namespace {

using Outcome = ScpiInstrument::Outcome;

// Event status register bits.
constexpr int kOperationComplete = 1 << 0;
constexpr int kQueryError = 1 << 2;
constexpr int kDeviceError = 1 << 3;
constexpr int kExecutionError = 1 << 4;
constexpr int kCommandError = 1 << 5;
// Status byte bit: the error queue holds something.
constexpr int kErrorAvailable = 1 << 2;


// Each suffix carries its factor to hertz, the unit Set passes on: 2.4 GHZ stands for 2.4e9.
const std::vector<scpi::Suffix> kFrequencySuffixes = {
    {"HZ", 1.0}, {"KHZ", 1e3}, {"MHZ", 1e6}, {"GHZ", 1e9}};
const std::vector<scpi::Suffix> kLossSuffixes = {{"DB", 1.0}};
const std::vector<scpi::Suffix> kLevelSuffixes = {{"DBM", 1.0}, {"DB", 1.0}};

ScpiInstrument::Outcome Answer(std::string text)
{
    return {std::move(text), scpi::kNoError};
}

ScpiInstrument::Outcome Refusal(int error)
{
    return {std::nullopt, error};
}

std::string BooleanText(bool on)
{
    return on ? "1" : "0";
}

std::string LevelText(double level)
{
    return FormatText("%.2f", level);
}

// Offset table points as FDOT:TABL takes them: frequency and offset pairs, each number
// written so it reads back the same.
std::string TableText(const OffsetTable& table)
{
    std::string text;
    for (const OffsetPoint& point : table) {
        if (!text.empty()) text += ',';
        text += ExactNumber(point.frequencyMHz) + "," + ExactNumber(point.offsetDb);
    }
    return text;
}

// FDOT:TABL's parameters as points; none when they are not frequency/offset pairs of numbers.
std::optional<OffsetTable> TableOf(const std::vector<std::string>& parameters)
{
    // Pairs need an even count: 3 numbers are refused before any is parsed, which also keeps
    // parameters[i + 1] within the list.
    if (parameters.size() % 2 != 0) return std::nullopt;
    OffsetTable table;
    for (std::size_t i = 0; i < parameters.size(); i += 2) {
        const scpi::Number frequency = scpi::ParseNumber(parameters[i], {{"MHZ", 1.0}});
        const scpi::Number offset = scpi::ParseNumber(parameters[i + 1], kLossSuffixes);
        if (frequency.error != scpi::kNoError || offset.error != scpi::kNoError) return std::nullopt;
        table.push_back({frequency.value, offset.value});
    }
    return table;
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

// The caller gives the same power in both units and the flag picks one, with no conversion here: 0
// dBm with 0.001 W is written 0.00 or 1.000000E-03.
std::string PowerText(double dbm, double watt, bool watts)
{
    return watts ? FormatText("%.6E", watt) : FormatText("%.2f", dbm);
}

// A relative reading: dB, or with W the linear ratio it stands for.
std::string RelativeText(double db, bool watts)
{
    // The ratio is 10^(db/10): 10 dB gives 1.000000E+01 and -3 dB gives 5.011872E-01.
    return watts ? FormatText("%.6E", std::pow(10.0, db / 10.0)) : FormatText("%.2f", db);
}

// What a calculation block shows, as MEAS? and FETC? answer it.
std::string BlockText(const BlockValue& value, bool watts)
{
    // A relative value goes before the block's function, so a block with one is answered in dB or
    // as a ratio even when its function is Swr.
    if (value.relative) return RelativeText(*value.relative, watts);
    switch (value.function) {
        case MathFunction::Channel:
            return PowerText(value.reading.powerDbm, value.reading.powerWatt, watts);
        case MathFunction::Ratio:
            // A ratio of powers in dB with dBm, and a plain number (written as W answers
            // are) with W.
            return watts ? FormatText("%.6E", value.linear) : FormatText("%.2f", value.figure);
        // This case and the two after it ignore `watts`: the figure has one form, whatever the
        // client's unit of power.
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
    : QObject(parent), m_meter(meter), m_origin(NewOrigin())
{
}

// The hundreds of a negative code pick the event status bit: -113 sets bit 5 (32), -222 bit 4
// (16), -310 bit 3 (8) and -410 bit 2 (4). The upper end belongs to its class, so -200 counts as
// an execution error, not a command error. Codes outside -100 to -499 change nothing. Bits are
// only added here; reading the event status or clearing the status takes them away.
void ScpiInstrument::CountError(int code, ScpiClientState& client)
{
    if (code <= -100 && code > -200)
        client.eventStatus |= kCommandError;
    else if (code <= -200 && code > -300)
        client.eventStatus |= kExecutionError;
    else if (code <= -300 && code > -400)
        client.eventStatus |= kDeviceError;
    else if (code <= -400 && code > -500)
        client.eventStatus |= kQueryError;
}

int ScpiInstrument::StatusByte(const ScpiClientState& client)
{
    return client.errors.Empty() ? 0 : kErrorAvailable;
}

// Each command reaches `done` once, either before the return or from a meter callback. `client` is
// a reference that a callback may outlive, so the callbacks below copy what they need of it. The
// channel is mapped first and the copied command is used from there on, since the helpers take
// their channel from its suffix.
void ScpiInstrument::Execute(std::uint64_t clientId, const scpi::Command& asWritten,
                             ScpiClientState& client, Done done)
{
    using scpi::CommandId;
    // A client limited to one channel names it as its channel 1.
    scpi::Command command = asWritten;
    // For a client limited to device 3, suffix 1 becomes 3 and suffix 2 is refused, so it cannot
    // reach another channel. Device 0 leaves the suffix as written.
    if (client.device != 0) {
        if (command.suffix != 1) {
            done({std::nullopt, scpi::kHeaderSuffixOutOfRange});
            return;
        }
        command.suffix = client.device;
    }
    const int suffix = command.suffix;
    switch (command.id) {
        case CommandId::Identify: {
            // The unit on the client's first channel; before a unit has told who it is, the
            // serial number it is listed under.
            const std::optional<UnitState> unit = m_meter.Unit(suffix);
            const std::string serial = unit ? unit->serial : m_meter.NamedSerial();
            const std::string firmware = unit ? InstrumentFirmware(*unit) : std::string("0.00");
            done({std::string(kInstrumentMaker) + ',' + kInstrumentModel + ',' + serial + ',' +
                      firmware,
                  scpi::kNoError});
            return;
        }
        case CommandId::Reset:
            // The client's own unit of power, and the instrument's calculation blocks.
            client.watts = false;
            // `client.device` is passed so the reset carries the client's limit: its one channel,
            // or 0 for the whole bench.
            m_meter.ResetMath(m_origin, client.device);
            m_meter.ResetFunctions(m_origin, client.device);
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
            // Copied before clearing, because reading takes the bits away: a second read straight
            // after answers 0.
            const int status = client.eventStatus;
            client.eventStatus = 0;
            done({std::to_string(status), scpi::kNoError});
            return;
        }
        case CommandId::StatusByte:
            done({std::to_string(StatusByte(client)), scpi::kNoError});
            return;
        case CommandId::SystemError:
            done({client.errors.Pop(), scpi::kNoError});
            return;
        case CommandId::Catalog: {
            std::string catalog;
            for (const std::string& serial : m_meter.Catalog())
                catalog += (catalog.empty() ? "" : ",") + scpi::QuotedString(serial);
            // With no units listed the answer is still a quoted empty text, since an empty answer
            // would leave the client with no response message.
            done({catalog.empty() ? scpi::QuotedString({}) : catalog, scpi::kNoError});
            return;
        }
        case CommandId::PowerUnit:
            if (command.query) {
                done({client.watts ? "W" : "DBM", scpi::kNoError});
                return;
            }
            // ParseChoice gives the position in the list, so the case numbers must follow its
            // order. Anything else is refused with the client's unit unchanged.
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
            const MeterFailure failure = m_meter.SetMath(suffix, expression, m_origin);
            done(failure == MeterFailure::None ? Outcome{} : Outcome{std::nullopt, ErrorOf(failure)});
            return;
        }
        case CommandId::MeasurePower:
            // The unit of power is copied as it stands when the measurement is asked for. The
            // answer may come after the client has changed it or gone, so the callback must not
            // read `client`. `done` is moved into the callback and cannot be used after this call.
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
            // Asks for the channel's own measurement instead of the block's, so a calculation such
            // as a ratio plays no part in a temperature or battery answer.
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
            // Fetch returns within the call, so the client's unit can be read directly. `value` is
            // filled by reference and used only when there is no failure.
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
            // Two refusals are kept apart: a channel that does not exist is an illegal parameter,
            // one without a connected unit is missing hardware. The second also applies to a
            // query, as its answer comes from the unit's state.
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
                         ? Answer(FormatText("%.0f", UnitFrequencyHertz(*unit)))
                         : Answer(FormatText("%.1f", unit->properties.cableLossDb)));
                return;
            }
            Set(command, clientId, std::move(done));
            return;
        }
        case CommandId::Offset:
        case CommandId::OffsetState:
        case CommandId::OffsetTable:
        case CommandId::OffsetTableState:
        case CommandId::OffsetTableOffset:
        case CommandId::AverageCount:
            done(ChannelFunction(command));
            return;
        case CommandId::RelativeAuto:
        case CommandId::RelativeReference:
        case CommandId::RelativeState:
        case CommandId::HoldMaximum:
        case CommandId::HoldMinimum:
        case CommandId::HoldReset:
        case CommandId::LimitUpper:
        case CommandId::LimitLower:
        case CommandId::LimitState:
        case CommandId::LimitFail:
        case CommandId::LimitFailures:
        case CommandId::LimitClear:
            done(BlockFunction(command));
            return;
    }
}

// Answers or changes one part of a channel's correction. A change edits a copy of the whole
// correction and gives it back through SetCorrection, so the other parts keep their values; a
// refusal returns before that and stores nothing. A query returns before the parameters are
// touched.
ScpiInstrument::Outcome ScpiInstrument::ChannelFunction(const scpi::Command& command)
{
    using scpi::CommandId;
    const int channel = command.suffix;
    if (!m_meter.ChannelExists(channel)) return Refusal(scpi::kIllegalParameterValue);
    PowerCorrection correction = m_meter.Correction(channel);
    if (command.query) {
        switch (command.id) {
            case CommandId::Offset:
                return Answer(LevelText(correction.offsetDb));
            case CommandId::OffsetState:
                return Answer(BooleanText(correction.offsetOn));
            case CommandId::OffsetTable:
                return Answer(TableText(correction.table));
            case CommandId::OffsetTableState:
                return Answer(BooleanText(correction.tableOn));
            case CommandId::OffsetTableOffset: {
                double offset = 0.0;
                // The meter works this offset out and can fail to, unlike the stored values in the
                // other cases.
                const MeterFailure failure = m_meter.TableOffset(channel, offset);
                return failure == MeterFailure::None ? Answer(LevelText(offset))
                                                     : Refusal(ErrorOf(failure));
            }
            // Only AverageCount is left of the commands Execute sends here; a new one added there
            // needs its own case in both switches, or it would be taken for the average count.
            default:
                return Answer(std::to_string(correction.averageCount));
        }
    }
    const std::string& parameter = command.parameters.front();
    switch (command.id) {
        case CommandId::Offset: {
            const scpi::Number offset = scpi::ParseNumber(parameter, kLossSuffixes);
            if (offset.error != scpi::kNoError) return Refusal(offset.error);
            correction.offsetDb = offset.value;
            break;
        }
        case CommandId::OffsetState:
        case CommandId::OffsetTableState: {
            bool on = false;
            // Both switches share the parsing, and the command picks the flag to change. The table
            // check comes after the flag is set in the copy, and its refusal drops the copy, so
            // nothing is stored. Turning the table off needs no table.
            if (const int error = scpi::ParseBoolean(parameter, on); error != scpi::kNoError)
                return Refusal(error);
            (command.id == CommandId::OffsetState ? correction.offsetOn : correction.tableOn) = on;
            // A table switched on needs a table.
            if (command.id == CommandId::OffsetTableState && on && correction.table.empty())
                return Refusal(scpi::kSettingsConflict);
            break;
        }
        case CommandId::OffsetTable: {
            const std::optional<OffsetTable> table = TableOf(command.parameters);
            // Two checks: TableOf for the form of the list, OffsetTableProblem for the points
            // themselves. The second needs a table, so the order matters.
            if (!table || OffsetTableProblem(*table)) return Refusal(scpi::kIllegalParameterValue);
            correction.table = *table;
            correction.tableName.clear();  // given as numbers
            break;
        }
        default: {  // AverageCount
            const scpi::Number count = scpi::ParseNumber(parameter, {});
            if (count.error != scpi::kNoError) return Refusal(count.error);
            // Whole numbers only: 2.5 is an illegal value, while 0 is whole and fails the range
            // test that follows. After both tests the cast to int loses nothing.
            if (count.value != std::floor(count.value)) return Refusal(scpi::kIllegalParameterValue);
            if (count.value < 1 || count.value > kMostAveragedReadings)
                return Refusal(scpi::kDataOutOfRange);
            correction.averageCount = static_cast<int>(count.value);
            break;
        }
    }
    const MeterFailure failure = m_meter.SetCorrection(channel, correction, m_origin);
    return failure == MeterFailure::None ? Outcome{} : Refusal(ErrorOf(failure));
}

// Commands take one of two ways through the switch. Queries, resets and the one-time reference
// return from their case; a new setting only edits the `settings` copy, leaves any parse error in
// `error` and goes on to SetFunctions after the switch.
ScpiInstrument::Outcome ScpiInstrument::BlockFunction(const scpi::Command& command)
{
    using scpi::CommandId;
    const int block = command.suffix;
    if (!m_meter.ChannelExists(block)) return Refusal(scpi::kIllegalParameterValue);
    const BlockFunctions functions = m_meter.Functions(block);
    ReadingFunctionSettings settings = functions.settings;
    // Writes the value even when parsing fails, so `error` must be checked before `settings` is
    // stored.
    const auto level = [&command](double& value) {
        const scpi::Number number = scpi::ParseNumber(command.parameters.front(), kLevelSuffixes);
        value = number.value;
        return number.error;
    };
    const auto boolean = [&command](bool& on) {
        return scpi::ParseBoolean(command.parameters.front(), on);
    };
    int error = scpi::kNoError;
    switch (command.id) {
        case CommandId::RelativeAuto: {
            if (scpi::ParseChoice(command.parameters.front(), {"ONCE"}) != 0)
                return Refusal(scpi::kIllegalParameterValue);
            const MeterFailure failure = m_meter.SetReferenceFromPresent(block, m_origin);
            return failure == MeterFailure::None ? Outcome{} : Refusal(ErrorOf(failure));
        }
        case CommandId::RelativeReference:
            if (command.query) return Answer(LevelText(settings.referenceDbm));
            error = level(settings.referenceDbm);
            break;
        case CommandId::RelativeState:
            if (command.query) return Answer(BooleanText(settings.relativeOn));
            error = boolean(settings.relativeOn);
            break;
        case CommandId::HoldMaximum:
        case CommandId::HoldMinimum: {
            // An empty optional means no reading is held, which is told as stale data rather than
            // as a number.
            const std::optional<double> held =
                command.id == CommandId::HoldMaximum ? functions.maximum : functions.minimum;
            return held ? Answer(LevelText(*held)) : Refusal(scpi::kDataStale);
        }
        case CommandId::HoldReset:
            m_meter.ResetHold(block, m_origin);
            return {};
        case CommandId::LimitUpper:
        case CommandId::LimitLower: {
            const bool upper = command.id == CommandId::LimitUpper;
            if (command.query)
                return Answer(LevelText(upper ? settings.upperLimitDbm : settings.lowerLimitDbm));
            error = level(upper ? settings.upperLimitDbm : settings.lowerLimitDbm);
            break;
        }
        case CommandId::LimitState:
            if (command.query) return Answer(BooleanText(settings.limitsOn));
            error = boolean(settings.limitsOn);
            break;
        case CommandId::LimitFail:
            return Answer(BooleanText(functions.latestFails));
        case CommandId::LimitFailures:
            return Answer(std::to_string(functions.failures));
        default:  // LimitClear
            m_meter.ClearFailures(block, m_origin);
            return {};
    }
    if (error != scpi::kNoError) return Refusal(error);
    // An upper limit below the lower one is a conflict; nothing is taken then.
    switch (m_meter.SetFunctions(block, settings, m_origin)) {
        case MeterFailure::None:
            return {};
        // ErrorOf would give kDataOutOfRange here; for these settings the failure means the limits
        // contradict each other, as with an upper limit of -20 and a lower one of -10.
        case MeterFailure::OutOfRange:
            return Refusal(scpi::kSettingsConflict);
        default:
            return Refusal(scpi::kIllegalParameterValue);
    }
}

// Sends a frequency or cable loss to the unit. Execute has already made sure that the channel
// exists and its unit is connected; this adds the check that the parameter is a number with a
// fitting suffix, and tests no range itself.
void ScpiInstrument::Set(const scpi::Command& command, std::uint64_t clientId, Done done)
{
    const bool frequency = command.id == scpi::CommandId::Frequency;
    // A refusal is told at once; a setting that went to the unit tells later.
    const scpi::Number number = scpi::ParseNumber(command.parameters.front(),
                                                  frequency ? kFrequencySuffixes : kLossSuffixes);
    // Must come before `done` is moved into `answer`: from there on only the meter's callback can
    // report.
    if (number.error != scpi::kNoError) {
        done({std::nullopt, number.error});
        return;
    }
    auto answer = [done = std::move(done)](MeterFailure failure) {
        done(failure == MeterFailure::None ? Outcome{} : Outcome{std::nullopt, ErrorOf(failure)});
    };
    if (frequency)
        m_meter.SetFrequency(command.suffix, number.value, clientId, m_origin, std::move(answer));
    else
        m_meter.SetCableLoss(command.suffix, number.value, clientId, m_origin, std::move(answer));
}

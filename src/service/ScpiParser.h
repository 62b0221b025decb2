// The SCPI commands the meter's server understands, and the parser that turns one line of a
// client into them: a pure function, so every form and every error is a case in a table.
//
// A line holds commands separated by ';'. Keywords are case-insensitive in their short
// (MEAS) or long (MEASURE) form, optional nodes may be left out ([SENSe:]FREQuency), and a
// command after ';' without a leading ':' continues at the level of the command before it
// (MEAS:TEMP?;BATT? asks MEAS:BATT?). Common commands (*IDN?) leave that level alone.
// The keywords of a channel or a calculation block take a numeric suffix as bench power
// meters use them (SENS2:FREQ, FETC2?, CALC1:MATH); without one they mean 1, and the suffix
// stays with the level (SENS2:FREQ 1E9;CORR:LOSS 2 sets channel 2's cable loss).
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "measurement/ChannelMath.h"

namespace scpi {

// The standard error codes the server reports; the texts are those of the standard.
enum ErrorCode : int {
    kNoError = 0,
    kInvalidCharacter = -101,
    kSyntaxError = -102,
    kDataTypeError = -104,
    kParameterNotAllowed = -108,
    kMissingParameter = -109,
    kUndefinedHeader = -113,
    kHeaderSuffixOutOfRange = -114,
    kInvalidSuffix = -131,
    kSettingsConflict = -221,
    kDataOutOfRange = -222,
    kTooMuchData = -223,
    kIllegalParameterValue = -224,
    kDataStale = -230,
    kHardwareError = -240,
    kHardwareMissing = -241,
    kQueueOverflow = -350,
    kQueryInterrupted = -410,
};

// The text of a code, e.g. "Undefined header".
std::string ErrorText(int code);

enum class CommandId {
    Identify,            // *IDN?
    Reset,               // *RST
    ClearStatus,         // *CLS
    OperationComplete,   // *OPC (command) and *OPC? (query)
    Wait,                // *WAI
    EventStatus,         // *ESR?
    StatusByte,          // *STB?
    SystemError,         // SYSTem:ERRor[:NEXT]?
    Catalog,             // INSTrument:CATalog?
    MeasurePower,        // MEASure<n>[:POWer]?  (block n)
    MeasureTemperature,  // MEASure<n>:TEMPerature?  (channel n)
    MeasureBattery,      // MEASure<n>:BATTery?  (channel n)
    FetchPower,          // FETCh<n>[:POWer]?  (block n)
    PowerUnit,           // UNIT:POWer DBM|W, UNIT:POWer?
    Frequency,           // [SENSe<n>:]FREQuency <value>[HZ|KHZ|MHZ|GHZ], [SENSe<n>:]FREQuency?
    CableLoss,           // [SENSe<n>:]CORRection:LOSS <dB>, [SENSe<n>:]CORRection:LOSS?
    Math,                // CALCulate<n>:MATH[:EXPRession] "<expression>", ...:MATH[:EXPRession]?
    // Channel n: [SENSe<n>:]...
    Offset,             // CORRection:OFFSet <dB>, ?
    OffsetState,        // CORRection:OFFSet:STATe ON|OFF|1|0, ?
    OffsetTable,        // CORRection:FDOTable:TABLe <MHz>,<dB>{,<MHz>,<dB>}, ?
    OffsetTableState,   // CORRection:FDOTable:STATe ON|OFF|1|0, ?
    OffsetTableOffset,  // CORRection:FDOTable:OFFSet?
    AverageCount,       // AVERage:COUNt <1..1024>, ?
    // Calculation block n: CALCulate<n>:...
    RelativeAuto,       // RELative:AUTO ONCE
    RelativeReference,  // RELative[:MAGNitude] <dBm>, ?
    RelativeState,      // RELative:STATe ON|OFF|1|0, ?
    HoldMaximum,        // HOLD:MAXimum?
    HoldMinimum,        // HOLD:MINimum?
    HoldReset,          // HOLD:RESet
    LimitUpper,         // LIMit:UPPer[:DATA] <dBm>, ?
    LimitLower,         // LIMit:LOWer[:DATA] <dBm>, ?
    LimitState,         // LIMit:STATe ON|OFF|1|0, ?
    LimitFail,          // LIMit:FAIL?
    LimitFailures,      // LIMit:FCOunt?
    LimitClear,         // LIMit:CLEar
};

// Suffixes run from 1 to this; 0 or more is -114.
inline constexpr int kLargestSuffix = 999;

struct Command {
    CommandId id;
    bool query = false;
    std::vector<std::string> parameters;  // as written, trimmed; none for most commands
    int suffix = 1;  // the channel or block a keyword's numeric suffix names (1 when none)
    bool operator==(const Command&) const = default;
};

struct Error {
    int code;
    bool operator==(const Error&) const = default;
};

// One unit of a line: a command to carry out, or the error that ends the line there.
using Item = std::variant<Command, Error>;

// The items of one line (without its line end). Commands before an error are kept; nothing
// after the first error is looked at.
std::vector<Item> ParseLine(const std::string& line);

// A numeric parameter with an optional suffix: "915MHZ", "915 MHz", "9.15E8", "2.5DB".
struct Number {
    double value = 0.0;  // in the base unit (Hz for a frequency)
    int error = kNoError;
};
// `suffixes` lists the allowed suffixes with the factor to the base unit; an empty suffix
// always means the base unit.
struct Suffix {
    const char* name;
    double factor;
};
Number ParseNumber(const std::string& parameter, const std::vector<Suffix>& suffixes);

// A boolean parameter: ON, OFF, or a number (0 is OFF, any other whole number ON); the
// error for anything else.
int ParseBoolean(const std::string& parameter, bool& value);

// A character parameter: the index in `choices` of the keyword it names, in the short or
// the long form ("W" or "WATT" for "Watt"), or -1 when it names none.
int ParseChoice(const std::string& parameter, const std::vector<const char*>& choices);

// CALC:MATH's string parameter, in single or double quotes, letters in any case, blanks
// anywhere: "SENS<a>" (the channel itself), "(SENS<a>/SENS<b>)" (the ratio; the parentheses
// may be left out), "RLOS(SENS<a>,SENS<b>)" (return loss), "REFL(SENS<a>,SENS<b>)" (rho),
// "SWR(SENS<a>,SENS<b>)". SENS may be written SENSE, and without a number it means channel 1.
// kDataTypeError for a parameter that is no string, kIllegalParameterValue for a string
// that names no expression (or channel 0). Whether the channels exist is not looked at.
int ParseMathExpression(const std::string& parameter, MathExpression& expression);
// The expression as CALC:MATH? answers it, quotes included: "(SENS1/SENS2)".
std::string MathExpressionText(const MathExpression& expression);

// A SCPI string: the text in double quotes, a quote inside it doubled.
std::string QuotedString(const std::string& text);

}  // namespace scpi

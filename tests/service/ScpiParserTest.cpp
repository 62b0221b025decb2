// The SCPI parser: one line in, the commands and the error that ends it out.
#include <gtest/gtest.h>

#include "service/ScpiErrorQueue.h"
#include "service/ScpiParser.h"

using namespace scpi;

namespace {

Command Query(CommandId id)
{
    return {id, true, {}};
}

Command Set(CommandId id, std::vector<std::string> parameters = {})
{
    return {id, false, std::move(parameters)};
}

std::string Describe(const std::vector<Item>& items)
{
    std::string text;
    for (const Item& item : items) {
        if (const auto* error = std::get_if<Error>(&item)) {
            text += "error " + std::to_string(error->code) + "; ";
        } else {
            const Command& command = std::get<Command>(item);
            text += "command " + std::to_string(static_cast<int>(command.id)) +
                    (command.query ? "?" : "");
            for (const std::string& parameter : command.parameters) text += " [" + parameter + "]";
            text += "; ";
        }
    }
    return text;
}

}  // namespace

TEST(ScpiParser, FormsAndErrors)
{
    struct Case {
        const char* line;
        std::vector<Item> items;
    };
    const Case cases[] = {
        // Short and long forms, any letter case, optional nodes.
        {"*IDN?", {Query(CommandId::Identify)}},
        {"*idn?", {Query(CommandId::Identify)}},
        {"MEAS?", {Query(CommandId::MeasurePower)}},
        {"measure:power?", {Query(CommandId::MeasurePower)}},
        {"Meas:Pow?", {Query(CommandId::MeasurePower)}},
        {"MEAS:TEMP?", {Query(CommandId::MeasureTemperature)}},
        {"MEASURE:BATTERY?", {Query(CommandId::MeasureBattery)}},
        {"FETC?", {Query(CommandId::FetchPower)}},
        {"FETCH:POW?", {Query(CommandId::FetchPower)}},
        {"SYST:ERR?", {Query(CommandId::SystemError)}},
        {"SYSTEM:ERROR:NEXT?", {Query(CommandId::SystemError)}},
        {"UNIT:POW W", {Set(CommandId::PowerUnit, {"W"})}},
        {"UNIT:POW?", {Query(CommandId::PowerUnit)}},
        {"FREQ 915MHZ", {Set(CommandId::Frequency, {"915MHZ"})}},
        {"SENS:FREQ 9.15E8", {Set(CommandId::Frequency, {"9.15E8"})}},
        {":SENSE:FREQUENCY?", {Query(CommandId::Frequency)}},
        {"CORR:LOSS 2.5", {Set(CommandId::CableLoss, {"2.5"})}},
        {"SENS:CORR:LOSS?", {Query(CommandId::CableLoss)}},
        {"*RST;*CLS;*OPC;*WAI",
         {Set(CommandId::Reset), Set(CommandId::ClearStatus), Set(CommandId::OperationComplete),
          Set(CommandId::Wait)}},
        {"*OPC?;*ESR?;*STB?",
         {Query(CommandId::OperationComplete), Query(CommandId::EventStatus),
          Query(CommandId::StatusByte)}},
        // Several commands; a relative one continues at the level of the one before it.
        {"MEAS:TEMP?;BATT?",
         {Query(CommandId::MeasureTemperature), Query(CommandId::MeasureBattery)}},
        {"SENS:CORR:LOSS 3;LOSS?", {Set(CommandId::CableLoss, {"3"}), Query(CommandId::CableLoss)}},
        {"MEAS:TEMP?;*IDN?;BATT?",
         {Query(CommandId::MeasureTemperature), Query(CommandId::Identify),
          Query(CommandId::MeasureBattery)}},
        {"MEAS:TEMP?;:FETC?", {Query(CommandId::MeasureTemperature), Query(CommandId::FetchPower)}},
        {"  FREQ   915 MHz  ;", {Set(CommandId::Frequency, {"915 MHz"})}},
        {"", {}},
        // Errors: the commands before them stay, nothing after them is looked at.
        {"MEAS?;BOGUS?;FETC?", {Query(CommandId::MeasurePower), Error{kUndefinedHeader}}},
        {"*XYZ", {Error{kUndefinedHeader}}},
        {"MEAS", {Error{kUndefinedHeader}}},    // a query only
        {"*IDN", {Error{kUndefinedHeader}}},    // likewise
        {"MEASU?", {Error{kUndefinedHeader}}},  // neither the short nor the long form
        {"MEAS::POW?", {Error{kSyntaxError}}},
        {"MEAS:?", {Error{kSyntaxError}}},
        {"ME?AS", {Error{kSyntaxError}}},
        {"FREQ \"915", {Error{kSyntaxError}}},
        {"FREQ 1,,2", {Error{kSyntaxError}}},
        {"FREQ", {Error{kMissingParameter}}},
        {"FREQ 1,2", {Error{kParameterNotAllowed}}},
        {"MEAS? 5", {Error{kParameterNotAllowed}}},
        {"*RST 1", {Error{kParameterNotAllowed}}},
        {"MEAS?\x01", {Error{kInvalidCharacter}}},
        {"MEAS\xc3\xa9?", {Error{kInvalidCharacter}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<Item> items = ParseLine(c.line);
        EXPECT_EQ(items, c.items) << Describe(items);
    }
}

TEST(ScpiParser, NumbersWithSuffixes)
{
    const std::vector<Suffix> hertz = {{"HZ", 1.0}, {"KHZ", 1e3}, {"MHZ", 1e6}, {"GHZ", 1e9}};
    struct Case {
        const char* text;
        double value;
        int error;
    };
    const Case cases[] = {
        {"915MHZ", 915e6, kNoError},       {"915 mhz", 915e6, kNoError},
        {"0.9157GHz", 915.7e6, kNoError},  {"915700kHz", 915.7e6, kNoError},
        {"9.157E8", 915.7e6, kNoError},    {"+915e6 Hz", 915e6, kNoError},
        {"915", 915.0, kNoError},          {"-5", -5.0, kNoError},
        {"abc", 0.0, kDataTypeError},      {"MHZ", 0.0, kDataTypeError},
        {"nan", 0.0, kDataTypeError},      {"inf", 0.0, kDataTypeError},
        {"915 MEGA", 0.0, kInvalidSuffix}, {"915dB", 0.0, kInvalidSuffix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Number number = ParseNumber(c.text, hertz);
        EXPECT_EQ(number.error, c.error);
        if (c.error == kNoError) {
            EXPECT_DOUBLE_EQ(number.value, c.value);
        }
    }
}

TEST(ScpiParser, ChoicesInShortAndLongForm)
{
    const std::vector<const char*> units = {"DBM", "Watt"};
    const std::pair<const char*, int> cases[] = {
        {"DBM", 0}, {"dbm", 0}, {"W", 1}, {"watt", 1}, {" WATT ", 1},
        {"WAT", -1}, {"WATTS", -1}, {"", -1},
    };
    for (const auto& [text, index] : cases) EXPECT_EQ(ParseChoice(text, units), index) << text;
}

TEST(ScpiErrorQueue, OldestFirstAndOverflowKeepsItsMark)
{
    ErrorQueue queue;
    EXPECT_EQ(queue.Pop(), "0,\"No error\"");
    queue.Push(kUndefinedHeader);
    queue.Push(kDataOutOfRange);
    EXPECT_EQ(queue.Pop(), "-113,\"Undefined header\"");
    EXPECT_EQ(queue.Pop(), "-222,\"Data out of range\"");
    EXPECT_TRUE(queue.Empty());

    for (int i = 0; i < 20; ++i) queue.Push(kSyntaxError);
    for (std::size_t i = 0; i + 1 < ErrorQueue::kCapacity; ++i)
        EXPECT_EQ(queue.Pop(), "-102,\"Syntax error\"");
    EXPECT_EQ(queue.Pop(), "-350,\"Queue overflow\"");
    EXPECT_EQ(queue.Pop(), "0,\"No error\"");
}

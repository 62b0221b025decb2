// The SCPI parser: one line in, the commands and the error that ends it out.
#include <gtest/gtest.h>

#include "service/ScpiErrorQueue.h"
#include "service/ScpiParser.h"

using namespace scpi;

namespace {

// Builds the expected item for a header that ends in "?": the query flag is set and there are no
// parameters. The suffix stays at Command's default, which has to equal an explicit 1: "FETC?" is
// expected as a plain Query in one table and as On(1, ...) in another.
Command Query(CommandId id)
{
    return {id, true, {}};
}

// The counterpart of Query for the form without "?". Parameters are the raw text the parser passes
// on, units and quotes included, such as "915MHZ". Without the second argument it stands for
// commands that take none, such as *RST.
Command Set(CommandId id, std::vector<std::string> parameters = {})
{
    return {id, false, std::move(parameters)};
}

// Gives an expected command another suffix. The command comes in by value, so the change is made
// to a copy and On can wrap Query or Set directly in a table row.
Command On(int suffix, Command command)
{
    command.suffix = suffix;
    return command;
}

// Turns parsed items into one line of text, for failure messages and, in MeasurementFunctions, as
// the very thing compared. Whatever should make two items differ must therefore appear here: a
// field added to Command but left out would go unchecked in that test. An undefined header reads
// "error -113; ".
std::string Describe(const std::vector<Item>& items)
{
    std::string text;
    for (const Item& item : items) {
        // get_if gives null when the item holds a command, so the std::get in the else branch does
        // not throw.
        if (const auto* error = std::get_if<Error>(&item)) {
            text += "error " + std::to_string(error->code) + "; ";
        } else {
            const Command& command = std::get<Command>(item);
            // The id is printed as its number in the enumeration, so the text for a command
            // changes when enumerators are reordered. Both sides of a comparison change alike.
            text += "command " + std::to_string(static_cast<int>(command.id)) +
                    (command.query ? "?" : "") + " on " + std::to_string(command.suffix);
            // Brackets keep the parameter boundaries visible: two parameters 1 and 2 read " [1]
            // [2]", a single one with a blank inside reads " [1 2]".
            for (const std::string& parameter : command.parameters) text += " [" + parameter + "]";
            text += "; ";
        }
    }
    return text;
}

}  // namespace

// Compares the whole list of items for each line, so a missing, extra or reordered item fails as
// surely as a wrong one.
TEST(ScpiParser, FormsAndErrors)
{
    struct Case {
        const char* line;
        std::vector<Item> items;
    };
    // Some rows carry rules beyond their group. In "MEAS:TEMP?;*IDN?;BATT?" the common command
    // leaves the level alone, so BATT? is still found under MEAS. A trailing ";" adds no item, and
    // the blank inside "915 MHz" is kept while those around it go. "MEAS" without "?" is an
    // undefined header, whereas "FREQ" alone is a known setting that lacks its parameter.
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
        // Names the row in any failure below; the EXPECT checks let the remaining rows run on.
        SCOPED_TRACE(c.line);
        const std::vector<Item> items = ParseLine(c.line);
        EXPECT_EQ(items, c.items) << Describe(items);
    }
}

// Checks where a suffix may stand, its range, and how long it lasts along a line. In
// "CALC2:MATH?;:FETC2?;MEAS?" the last header is relative, but FETC2 sits at the root, so MEAS? is
// looked up there and gets suffix 1, not 2.
TEST(ScpiParser, ChannelAndBlockSuffixes)
{
    struct Case {
        const char* line;
        std::vector<Item> items;
    };
    // Suffixes run from 1 to 999: 0 and 1000 are refused, and so is one of fourteen digits, which
    // must not wrap into the range when converted. Leading zeros do not count, so SENS007 is 7.
    // Quotes stay in the expected parameter because ParseMathExpression needs them to tell a
    // string from a bare word.
    const Case cases[] = {
        {"INST:CAT?", {Query(CommandId::Catalog)}},
        {"instrument:catalog?", {Query(CommandId::Catalog)}},
        // No suffix is 1; the suffix goes with the keyword in either form.
        {"FETC?", {On(1, Query(CommandId::FetchPower))}},
        {"FETC1?", {On(1, Query(CommandId::FetchPower))}},
        {"fetch2:power?", {On(2, Query(CommandId::FetchPower))}},
        {"MEAS3?", {On(3, Query(CommandId::MeasurePower))}},
        {"MEAS2:TEMP?;BATT?",
         {On(2, Query(CommandId::MeasureTemperature)), On(2, Query(CommandId::MeasureBattery))}},
        {"SENS2:FREQ 915MHZ", {On(2, Set(CommandId::Frequency, {"915MHZ"}))}},
        {"SENSE12:CORR:LOSS?", {On(12, Query(CommandId::CableLoss))}},
        {"SENS007:FREQ?", {On(7, Query(CommandId::Frequency))}},
        {"CALC2:MATH \"(SENS1/SENS2)\"",
         {On(2, Set(CommandId::Math, {"\"(SENS1/SENS2)\""}))}},
        {"CALCULATE:MATH:EXPRESSION?", {On(1, Query(CommandId::Math))}},
        // The comma inside the quotes belongs to the string.
        {"CALC1:MATH RLOS(SENS1,SENS2)", {Error{kDataTypeError}}},
        {"CALC1:MATH \"SENS1\",2", {Error{kParameterNotAllowed}}},
        {"CALC:MATH:EXPR 'RLOS(SENS1,SENS2)'",
         {On(1, Set(CommandId::Math, {"'RLOS(SENS1,SENS2)'"}))}},
        // The suffix stays with the level; an absolute header or another root drops it.
        {"SENS2:FREQ 1E9;CORR:LOSS 2",
         {On(2, Set(CommandId::Frequency, {"1E9"})), On(2, Set(CommandId::CableLoss, {"2"}))}},
        {"SENS2:CORR:LOSS 2;:FREQ?",
         {On(2, Set(CommandId::CableLoss, {"2"})), On(1, Query(CommandId::Frequency))}},
        {"CALC2:MATH?;:FETC2?;MEAS?",
         {On(2, Query(CommandId::Math)), On(2, Query(CommandId::FetchPower)),
          On(1, Query(CommandId::MeasurePower))}},
        // A suffix out of range, or on a keyword that takes none.
        {"FETC0?", {Error{kHeaderSuffixOutOfRange}}},
        {"SENS1000:FREQ?", {Error{kHeaderSuffixOutOfRange}}},
        {"SENS99999999999999:FREQ?", {Error{kHeaderSuffixOutOfRange}}},
        {"FETC999?", {On(999, Query(CommandId::FetchPower))}},
        {"UNIT2:POW?", {Error{kUndefinedHeader}}},
        {"SENS2:CORR2:LOSS?", {Error{kUndefinedHeader}}},
        {"SYST:ERR2?", {Error{kUndefinedHeader}}},
        {"*IDN2?", {Error{kUndefinedHeader}}},
        {"INST:CAT", {Error{kUndefinedHeader}}},  // a query only
        {"CALC:MATH", {Error{kMissingParameter}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<Item> items = ParseLine(c.line);
        EXPECT_EQ(items, c.items) << Describe(items);
    }
}

// An accepted expression is checked three ways: its parts, its normalized text, and that text
// parsed again. A refused one must give the right error and leave the caller's expression as it
// was.
TEST(ScpiParser, MathExpressions)
{
    using F = MathFunction;
    // For a refused row, expression and text are only fillers; the loop leaves the row before
    // reading them.
    struct Case {
        const char* parameter;
        int error;
        // Function, first channel, second channel. The second is 0 for a plain channel, which has
        // no other operand.
        MathExpression expression;
        const char* text;  // as CALC:MATH? answers it
    };
    // The raw strings use the delimiter x because the expressions themselves contain )" and would
    // end a plain raw string early. Text without a matching pair of quotes is a data type error; a
    // proper string that names no expression is an illegal value. The parentheses of a ratio may
    // be left out as a pair, but not one alone, and the answer puts them back.
    const Case cases[] = {
        {R"x("SENS1")x", kNoError, {F::Channel, 1, 0}, R"x("SENS1")x"},
        {R"x("sens")x", kNoError, {F::Channel, 1, 0}, R"x("SENS1")x"},
        {R"x('SENSE3')x", kNoError, {F::Channel, 3, 0}, R"x("SENS3")x"},
        {R"x("(SENS1/SENS2)")x", kNoError, {F::Ratio, 1, 2}, R"x("(SENS1/SENS2)")x"},
        {R"x(" ( sens2 / SENSE1 ) ")x", kNoError, {F::Ratio, 2, 1}, R"x("(SENS2/SENS1)")x"},
        {R"x("SENS1/SENS2")x", kNoError, {F::Ratio, 1, 2}, R"x("(SENS1/SENS2)")x"},
        {R"x("RLOS(SENS1,SENS2)")x", kNoError, {F::ReturnLoss, 1, 2}, R"x("RLOS(SENS1,SENS2)")x"},
        {R"x("refl(sens3, sens1)")x", kNoError, {F::Reflection, 3, 1}, R"x("REFL(SENS3,SENS1)")x"},
        {R"x("SWR(SENS1,SENS1)")x", kNoError, {F::Swr, 1, 1}, R"x("SWR(SENS1,SENS1)")x"},
        // Not a string.
        {"SENS1", kDataTypeError, {}, nullptr},
        {R"x("SENS1)x", kDataTypeError, {}, nullptr},
        {R"x("SENS1')x", kDataTypeError, {}, nullptr},
        {"1", kDataTypeError, {}, nullptr},
        // A string that names no expression.
        {R"x("")x", kIllegalParameterValue, {}, nullptr},
        {R"x("SENS0")x", kIllegalParameterValue, {}, nullptr},
        {R"x("(SENS1)")x", kIllegalParameterValue, {}, nullptr},
        {R"x("(SENS1/SENS2")x", kIllegalParameterValue, {}, nullptr},
        {R"x("SENS1/SENS2)")x", kIllegalParameterValue, {}, nullptr},
        {R"x("SENS1*SENS2")x", kIllegalParameterValue, {}, nullptr},
        {R"x("RLOS(SENS1)")x", kIllegalParameterValue, {}, nullptr},
        {R"x("RLOS SENS1,SENS2")x", kIllegalParameterValue, {}, nullptr},
        {R"x("SWR(SENS1,SENS2)X")x", kIllegalParameterValue, {}, nullptr},
        {R"x("LOG(SENS1,SENS2)")x", kIllegalParameterValue, {}, nullptr},
        {R"x("CALC1")x", kIllegalParameterValue, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        // Starts from a value that no row expects, so a write during a refusal shows.
        MathExpression expression{F::Swr, 9, 9};
        EXPECT_EQ(ParseMathExpression(c.parameter, expression), c.error);
        if (c.error != kNoError) {
            EXPECT_EQ(expression, (MathExpression{F::Swr, 9, 9})) << "changed by a refusal";
            // Also keeps the null text of refused rows out of the string comparison below.
            continue;
        }
        EXPECT_EQ(expression, c.expression);
        EXPECT_EQ(MathExpressionText(expression), c.text);
        // What CALC:MATH? answers reads back as the same expression.
        MathExpression again;
        EXPECT_EQ(ParseMathExpression(MathExpressionText(expression), again), kNoError);
        EXPECT_EQ(again, expression);
    }
    // A quote inside the text is doubled: the four characters QM"7 become "QM""7", seven with the
    // outer quotes.
    EXPECT_EQ(QuotedString(R"x(QM"7)x"), R"x("QM""7")x");
}

// A number is scaled to the base unit by its suffix, 0.9157GHz giving 0.9157 * 1e9 = 915.7e6, and
// is taken as it stands without one.
TEST(ScpiParser, NumbersWithSuffixes)
{
    const std::vector<Suffix> hertz = {{"HZ", 1.0}, {"KHZ", 1e3}, {"MHZ", 1e6}, {"GHZ", 1e9}};
    struct Case {
        const char* text;
        double value;
        int error;
    };
    // The two errors tell which part failed: no usable number at all is a data type error, a good
    // number followed by an unknown unit is an invalid suffix. "nan" and "inf" belong to the first
    // kind, though the C library's number parsing accepts them.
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
        // The value column means nothing for refused rows, so it is compared only after a success.
        if (c.error == kNoError) {
            // Scaling by a factor can round in the last places, hence a comparison with a small
            // tolerance instead of an exact one.
            EXPECT_DOUBLE_EQ(number.value, c.value);
        }
    }
}

TEST(ScpiParser, ChoicesInShortAndLongForm)
{
    // The capitals mark the short form: "Watt" matches W or WATT in any letter case and nothing
    // between or beyond, so WAT and WATTS give -1. The result is the index in this list, so its
    // order matters to the caller.
    const std::vector<const char*> units = {"DBM", "Watt"};
    const std::pair<const char*, int> cases[] = {
        {"DBM", 0}, {"dbm", 0}, {"W", 1}, {"watt", 1}, {" WATT ", 1},
        {"WAT", -1}, {"WATTS", -1}, {"", -1},
    };
    for (const auto& [text, index] : cases) EXPECT_EQ(ParseChoice(text, units), index) << text;
}

TEST(ScpiParser, MeasurementFunctions)
{
    struct Case {
        const char* line;
        std::vector<Item> items;
    };
    // After a command the level is that of its last keyword as written. "STAT 0;OFFS?" under
    // CORR:FDOT therefore means the table's offset, not the channel's. After "CALC2:REL -3.5" the
    // level is CALC2, so the next header spells REL again, and after "LIM:UPP:DATA" an absolute
    // header is needed to get back to LIM.
    const Case cases[] = {
        // A channel's offsets and averaging, under SENSe<n> (optional).
        {"CORR:OFFS 10", {Set(CommandId::Offset, {"10"})}},
        {"SENS2:CORRECTION:OFFSET:STATE ON", {On(2, Set(CommandId::OffsetState, {"ON"}))}},
        {"CORR:FDOT:TABL 900,1,920,3",
         {Set(CommandId::OffsetTable, {"900", "1", "920", "3"})}},
        {"SENS3:CORR:FDOTABLE:TABLE?", {On(3, Query(CommandId::OffsetTable))}},
        {"CORR:FDOT:STAT 0;OFFS?",
         {Set(CommandId::OffsetTableState, {"0"}), Query(CommandId::OffsetTableOffset)}},
        {"CORR:FDOT:OFFS 2", {Error{kUndefinedHeader}}},
        {"AVER:COUN 16;COUN?", {Set(CommandId::AverageCount, {"16"}), Query(CommandId::AverageCount)}},
        // A calculation block's relative reading, hold and limits, under CALCulate<n>.
        {"CALC:REL:AUTO ONCE", {Set(CommandId::RelativeAuto, {"ONCE"})}},
        {"CALC:REL:AUTO?", {Error{kUndefinedHeader}}},
        {"CALC2:REL -3.5;REL:MAGN?",
         {On(2, Set(CommandId::RelativeReference, {"-3.5"})),
          On(2, Query(CommandId::RelativeReference))}},
        {"CALC:REL:STAT 1", {Set(CommandId::RelativeState, {"1"})}},
        {"CALC:HOLD:MAX?;MIN?;RES",
         {Query(CommandId::HoldMaximum), Query(CommandId::HoldMinimum), Set(CommandId::HoldReset)}},
        {"CALC:HOLD:RES 1", {Error{kParameterNotAllowed}}},
        {"CALC4:LIM:UPP:DATA 10;:CALC4:LIM:LOW -10;STAT ON;FAIL?;FCO?;CLE",
         {On(4, Set(CommandId::LimitUpper, {"10"})), On(4, Set(CommandId::LimitLower, {"-10"})),
          On(4, Set(CommandId::LimitState, {"ON"})), On(4, Query(CommandId::LimitFail)),
          On(4, Query(CommandId::LimitFailures)), On(4, Set(CommandId::LimitClear))}},
        {"CALC:LIM:FAIL 1", {Error{kUndefinedHeader}}},
    };
    // Compares descriptions instead of items, so a failure prints both sides in readable form.
    for (const Case& c : cases) EXPECT_EQ(Describe(ParseLine(c.line)), Describe(c.items)) << c.line;

    // Shared by the rows below. Each accepted row expects the opposite of the value left by the
    // one before, starting from false, so a parse that reports success without writing its result
    // fails.
    bool on = false;
    struct Boolean {
        const char* text;
        int error;
        bool on;
    };
    // A number other than 0 counts as on, as "2" shows; a word other than ON or OFF is an illegal
    // value.
    for (const Boolean b : {Boolean{"ON", kNoError, true}, Boolean{"off", kNoError, false},
                            Boolean{"1", kNoError, true}, Boolean{"0", kNoError, false},
                            Boolean{"2", kNoError, true}, Boolean{"YES", kIllegalParameterValue, false}}) {
        EXPECT_EQ(ParseBoolean(b.text, on), b.error) << b.text;
        if (b.error == kNoError) {
            EXPECT_EQ(on, b.on) << b.text;
        }
    }
}

// Errors come out in the order they went in, and popping an empty queue answers "No error" instead
// of failing.
TEST(ScpiErrorQueue, OldestFirstAndOverflowKeepsItsMark)
{
    ErrorQueue queue;
    EXPECT_EQ(queue.Pop(), "0,\"No error\"");
    queue.Push(kUndefinedHeader);
    queue.Push(kDataOutOfRange);
    EXPECT_EQ(queue.Pop(), "-113,\"Undefined header\"");
    EXPECT_EQ(queue.Pop(), "-222,\"Data out of range\"");
    EXPECT_TRUE(queue.Empty());

    // Relies on the capacity being below 20. The surplus errors are dropped and the newest place
    // in the queue turns into the overflow mark.
    for (int i = 0; i < 20; ++i) queue.Push(kSyntaxError);
    EXPECT_EQ(queue.Size(), ErrorQueue::kCapacity);
    // Takes all entries but the last, which is the mark: with a capacity of 10 that would be nine
    // syntax errors, then -350. Writing i + 1 avoids subtracting from an unsigned value.
    for (std::size_t i = 0; i + 1 < ErrorQueue::kCapacity; ++i)
        EXPECT_EQ(queue.Pop(), "-102,\"Syntax error\"");
    EXPECT_EQ(queue.Pop(), "-350,\"Queue overflow\"");
    EXPECT_EQ(queue.Pop(), "0,\"No error\"");
}

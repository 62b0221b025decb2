// Feeds arbitrary bytes to the SCPI server's line reader, the parser and the instrument: the
// input as one line, cut at its line ends, and fed to the line reader whole and in small
// chunks. Besides the sanitizers' memory and undefined-behaviour checks:
// - the line reader gives the lines the line ends cut, whatever the chunks, with every line
//   over the limit (its end not counted) reported as too long instead;
// - in a parsed line an error is the last item and a known code, and every command's suffix
//   is within its range;
// - a parameter read as a calculation expression is taken or refused with a known code, and
//   one taken reads back the same from the text CALC:MATH? answers;
// - no answer holds a line feed, every error is a known code, and a client's error queue
//   never holds more than its 16 entries.
#include <QCoreApplication>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "service/ScpiErrorQueue.h"
#include "service/ScpiInstrument.h"
#include "service/ScpiParser.h"
#include "service/ScpiServer.h"
#include "session/MeterBench.h"
#include "session/MeterOperations.h"

namespace {

using Next = ScpiServer::LineReader::Next;

// One result of the line reader: a line, or none for a line that was too long.
using Read = std::optional<std::string>;

void Check(bool condition)
{
    if (!condition) std::abort();
}

bool IsKnownError(int code)
{
    switch (code) {
        case scpi::kInvalidCharacter:
        case scpi::kSyntaxError:
        case scpi::kDataTypeError:
        case scpi::kParameterNotAllowed:
        case scpi::kMissingParameter:
        case scpi::kUndefinedHeader:
        case scpi::kHeaderSuffixOutOfRange:
        case scpi::kInvalidSuffix:
        case scpi::kDataOutOfRange:
        case scpi::kTooMuchData:
        case scpi::kIllegalParameterValue:
        case scpi::kDataStale:
        case scpi::kHardwareError:
        case scpi::kHardwareMissing:
        case scpi::kQueueOverflow:
            return true;
        default:
            return false;
    }
}

// The instrument the lines are carried out on. Its bench never looks for a unit, so every
// command is answered at once (channel 1 without a unit, any other one not there; the
// calculation blocks it sets last from one input to the next). The only place that knows
// how an instrument is made.
ScpiInstrument& Instrument()
{
    static MeterBench* bench = new MeterBench;
    static ScpiInstrument* instrument = new ScpiInstrument(bench->Operations());
    return *instrument;
}

void TakeAll(ScpiServer::LineReader& reader, std::vector<Read>& reads)
{
    std::string line;
    while (true) {
        const Next next = reader.Take(line);
        if (next == Next::None) return;
        if (next == Next::TooLong) {
            reads.emplace_back(std::nullopt);
        } else {
            Check(line.size() <= ScpiServer::kLongestLine);
            Check(line.find('\n') == std::string::npos);
            reads.emplace_back(line);
        }
    }
}

// What the reader must give: the input cut at each LF, a CR before it taken off, and a line
// over the limit as too long; an unended rest counts only once it is too long.
std::vector<Read> CutAtLineEnds(const std::string& input)
{
    std::vector<Read> reads;
    std::size_t start = 0;
    for (std::size_t end; (end = input.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = input.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > ScpiServer::kLongestLine)
            reads.emplace_back(std::nullopt);
        else
            reads.emplace_back(std::move(line));
    }
    std::string rest = input.substr(start);
    if (!rest.empty() && rest.back() == '\r') rest.pop_back();
    if (rest.size() > ScpiServer::kLongestLine) reads.emplace_back(std::nullopt);
    return reads;
}

void CheckParsed(const std::vector<scpi::Item>& items)
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (const auto* error = std::get_if<scpi::Error>(&items[i])) {
            Check(i + 1 == items.size());
            Check(IsKnownError(error->code));
        } else {
            const int suffix = std::get<scpi::Command>(items[i]).suffix;
            Check(suffix >= 1 && suffix <= scpi::kLargestSuffix);
        }
    }
}

void CheckMathExpression(const std::string& parameter)
{
    MathExpression expression;
    const int error = scpi::ParseMathExpression(parameter, expression);
    Check(error == scpi::kNoError || error == scpi::kDataTypeError ||
          error == scpi::kIllegalParameterValue);
    if (error != scpi::kNoError) return;
    Check(expression.a >= 1 &&
          (expression.function == MathFunction::Channel) == (expression.b == 0));
    MathExpression again;
    Check(scpi::ParseMathExpression(scpi::MathExpressionText(expression), again) == scpi::kNoError);
    Check(again == expression);
}

void PushError(int code, ScpiClientState& client)
{
    Check(IsKnownError(code));
    client.errors.Push(code);
    ScpiInstrument::CountError(code, client);
    Check(client.errors.Size() <= scpi::ErrorQueue::kCapacity);
}

// Carries out one line as the server does: the commands in order, up to the first error.
void RunLine(std::uint64_t clientId, const std::string& line, ScpiClientState& client)
{
    const std::vector<scpi::Item> items = scpi::ParseLine(line);
    CheckParsed(items);
    for (const scpi::Item& item : items) {
        if (const auto* error = std::get_if<scpi::Error>(&item)) {
            PushError(error->code, client);
            return;
        }
        const auto& command = std::get<scpi::Command>(item);
        // The parameter parsers on their own: without a unit the instrument refuses a
        // setting before it reads the value.
        for (const std::string& parameter : command.parameters) {
            const scpi::Number number = scpi::ParseNumber(parameter, {{"HZ", 1.0}, {"MHZ", 1e6}});
            Check(number.error == scpi::kNoError || IsKnownError(number.error));
            scpi::ParseChoice(parameter, {"DBM", "Watt"});
            CheckMathExpression(parameter);
        }
        bool answered = false;
        Instrument().Execute(clientId, command, client,
                             [&](const ScpiInstrument::Outcome& outcome) {
                                 Check(!answered);
                                 answered = true;
                                 if (outcome.answer)
                                     Check(outcome.answer->find('\n') == std::string::npos);
                                 if (outcome.error != scpi::kNoError)
                                     PushError(outcome.error, client);
                             });
        Check(answered);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    Instrument();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::uint64_t nextClient = 1;
    if (size == 0) return 0;
    // The first byte picks the size of the chunks and, with its top bit, blanks before the
    // rest that bring the first line within a few bytes of the limit, either side of it.
    // The blanks make a line of some 4 KB: it is fed in pieces 61 times larger (a size that
    // still splits it anywhere), as byte by byte it would cost the reader's scans a thousand
    // times more and slow the fuzzing of everything else.
    const bool nearLimit = (data[0] & 0x80) != 0;
    const std::size_t chunk = (static_cast<std::size_t>(data[0] % 17) + 1) * (nearLimit ? 61 : 1);
    std::string input;
    if (nearLimit) input.assign(ScpiServer::kLongestLine - 24 + (data[0] & 0x1F), ' ');
    input.append(reinterpret_cast<const char*>(data) + 1, size - 1);

    // The input as one line, line feeds and all.
    CheckParsed(scpi::ParseLine(input));

    // Whole, and fed in small chunks, the reader gives the lines the line ends cut.
    const std::vector<Read> cut = CutAtLineEnds(input);
    ScpiServer::LineReader whole;
    std::vector<Read> reads;
    whole.Add(input.data(), input.size());
    TakeAll(whole, reads);
    Check(reads == cut);
    ScpiServer::LineReader reader;
    reads.clear();
    for (std::size_t offset = 0; offset < input.size(); offset += chunk) {
        reader.Add(input.data() + offset, std::min(chunk, input.size() - offset));
        TakeAll(reader, reads);
    }
    Check(reads == cut);

    // Each line as a calculation expression too, as written and in quotes, so the
    // expression reader meets every input and not only a command's parameter.
    for (const Read& read : reads) {
        if (!read) continue;
        CheckMathExpression(*read);
        CheckMathExpression('"' + *read + '"');
    }

    // Each line carried out for one client.
    const std::uint64_t clientId = nextClient++;
    ScpiClientState client;
    for (const Read& read : reads) {
        if (read)
            RunLine(clientId, *read, client);
        else
            PushError(scpi::kTooMuchData, client);
    }
    Instrument().Forget(clientId);
    return 0;
}

/*
 * Turns a line of SCPI text into a list of commands and errors, and parameter texts into numbers,
 * choices, switches and math expressions. ParseLine cuts the line at semicolons, splits each unit
 * into header and parameters, finds the header in the table of star commands or in the command
 * tree, and has WithParameters check the form used; the first error ends the list. Parameters
 * leave ParseLine as text, so a bad value is found only when one of the Parse functions reads it.
 * Nothing is kept between calls but two constant tables: the path that a relative header continues
 * from lasts for one line.
 */
#include "service/ScpiParser.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

namespace scpi {

namespace {

// A keyword as the standard writes it: its capitals are the short form, the whole word
// the long form. A keyword of a channel or block may carry a numeric suffix.
struct Node {
    const char* keyword;
    // The word may be left out of a header: FETC:POW? and FETC? find the same entry.
    bool optional = false;
    // Digits at the end of the word are read as a number. On a node without this they stay part of
    // the word, so UNIT2 does not match UNIT.
    bool suffixed = false;
};

// What a command form (no '?') takes: none (it has no command form), one parameter, one or
// more parameters, or no parameter (an event such as a reset).
enum class Takes { Nothing, One, Several, NoParameter };

// One row of the command tree. The nodes alone decide a match; canQuery and takes are looked at
// afterwards by WithParameters, which reports a known header used in a form it lacks as undefined.
struct Entry {
    std::vector<Node> nodes;
    CommandId id;
    bool canQuery;
    Takes takes;
};

// These only make the rows readable. Node is filled by position, optional before suffixed, so a
// node that is suffixed but required has to spell out the false between them.
constexpr bool kOptional = true;
constexpr bool kSuffixed = true;
constexpr Takes kQueryOnly = Takes::Nothing;
constexpr Takes kOne = Takes::One;

// The table is built on the first call and lives until the program ends, so the pointers Find
// returns into it stay valid. Find takes the first row that matches: a new row must not accept a
// header that an earlier one already accepts.
const std::vector<Entry>& CommandTree()
{
    static const std::vector<Entry> tree = {
        {{{"MEASure", false, kSuffixed}, {"POWer", kOptional}},
         CommandId::MeasurePower,
         true, kQueryOnly},
        {{{"MEASure", false, kSuffixed}, {"TEMPerature"}},
         CommandId::MeasureTemperature,
         true, kQueryOnly},
        {{{"MEASure", false, kSuffixed}, {"BATTery"}}, CommandId::MeasureBattery, true, kQueryOnly},
        {{{"FETCh", false, kSuffixed}, {"POWer", kOptional}}, CommandId::FetchPower, true, kQueryOnly},
        {{{"UNIT"}, {"POWer"}}, CommandId::PowerUnit, true, kOne},
        {{{"SENSe", kOptional, kSuffixed}, {"FREQuency"}}, CommandId::Frequency, true, kOne},
        {{{"SENSe", kOptional, kSuffixed}, {"CORRection"}, {"LOSS"}},
         CommandId::CableLoss,
         true, kOne},
        {{{"CALCulate", false, kSuffixed}, {"MATH"}, {"EXPRession", kOptional}},
         CommandId::Math,
         true, kOne},
        // What a channel adds to its unit's readings.
        {{{"SENSe", kOptional, kSuffixed}, {"CORRection"}, {"OFFSet"}},
         CommandId::Offset,
         true,
         kOne},
        {{{"SENSe", kOptional, kSuffixed}, {"CORRection"}, {"OFFSet"}, {"STATe"}},
         CommandId::OffsetState,
         true,
         kOne},
        {{{"SENSe", kOptional, kSuffixed}, {"CORRection"}, {"FDOTable"}, {"TABLe"}},
         CommandId::OffsetTable,
         true,
         Takes::Several},
        {{{"SENSe", kOptional, kSuffixed}, {"CORRection"}, {"FDOTable"}, {"STATe"}},
         CommandId::OffsetTableState,
         true,
         kOne},
        {{{"SENSe", kOptional, kSuffixed}, {"CORRection"}, {"FDOTable"}, {"OFFSet"}},
         CommandId::OffsetTableOffset,
         true,
         kQueryOnly},
        {{{"SENSe", kOptional, kSuffixed}, {"AVERage"}, {"COUNt"}},
         CommandId::AverageCount,
         true,
         kOne},
        // What a calculation block makes of its readings.
        {{{"CALCulate", false, kSuffixed}, {"RELative"}, {"AUTO"}},
         CommandId::RelativeAuto,
         false,
         kOne},
        {{{"CALCulate", false, kSuffixed}, {"RELative"}, {"MAGNitude", kOptional}},
         CommandId::RelativeReference,
         true,
         kOne},
        {{{"CALCulate", false, kSuffixed}, {"RELative"}, {"STATe"}},
         CommandId::RelativeState,
         true,
         kOne},
        {{{"CALCulate", false, kSuffixed}, {"HOLD"}, {"MAXimum"}},
         CommandId::HoldMaximum,
         true,
         kQueryOnly},
        {{{"CALCulate", false, kSuffixed}, {"HOLD"}, {"MINimum"}},
         CommandId::HoldMinimum,
         true,
         kQueryOnly},
        {{{"CALCulate", false, kSuffixed}, {"HOLD"}, {"RESet"}},
         CommandId::HoldReset,
         false,
         Takes::NoParameter},
        {{{"CALCulate", false, kSuffixed}, {"LIMit"}, {"UPPer"}, {"DATA", kOptional}},
         CommandId::LimitUpper,
         true,
         kOne},
        {{{"CALCulate", false, kSuffixed}, {"LIMit"}, {"LOWer"}, {"DATA", kOptional}},
         CommandId::LimitLower,
         true,
         kOne},
        {{{"CALCulate", false, kSuffixed}, {"LIMit"}, {"STATe"}},
         CommandId::LimitState,
         true,
         kOne},
        {{{"CALCulate", false, kSuffixed}, {"LIMit"}, {"FAIL"}},
         CommandId::LimitFail,
         true,
         kQueryOnly},
        {{{"CALCulate", false, kSuffixed}, {"LIMit"}, {"FCOunt"}},
         CommandId::LimitFailures,
         true,
         kQueryOnly},
        {{{"CALCulate", false, kSuffixed}, {"LIMit"}, {"CLEar"}},
         CommandId::LimitClear,
         false,
         Takes::NoParameter},
        {{{"INSTrument"}, {"CATalog"}}, CommandId::Catalog, true, kQueryOnly},
        {{{"SYSTem"}, {"ERRor"}, {"NEXT", kOptional}}, CommandId::SystemError, true, kQueryOnly},
    };
    return tree;
}

// A star command. It has no path, no numeric suffix and no parameter in either form, so two flags
// say everything about it.
struct Common {
    const char* name;
    CommandId id;
    bool canQuery;
    bool canCommand;
};

// The names must be in capitals, since ParseLine compares them whole with the header put into
// capitals; star commands have no separate short and long form.
constexpr Common kCommonCommands[] = {
    {"*IDN", CommandId::Identify, true, false},
    {"*RST", CommandId::Reset, false, true},
    {"*CLS", CommandId::ClearStatus, false, true},
    {"*OPC", CommandId::OperationComplete, true, true},
    {"*WAI", CommandId::Wait, false, true},
    {"*ESR", CommandId::EventStatus, true, false},
    {"*STB", CommandId::StatusByte, true, false},
};

// The characters pass through as unsigned char because toupper is undefined for a negative char
// value.
std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Only spaces and tabs count as blanks; a text of nothing else gives an empty string.
std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Accepts exactly two spellings, the leading capitals or the whole word: MEASure matches MEAS and
// MEASURE but not MEASU. The text must already be in capitals, or nothing matches. A keyword
// written all in capitals, such as LOSS, has just the one spelling.
bool KeywordMatches(const char* keyword, const std::string& upperText)
{
    std::string shortForm;
    for (const char* c = keyword; *c != '\0' && std::isupper(static_cast<unsigned char>(*c)); ++c)
        shortForm += *c;
    return upperText == shortForm || upperText == Upper(keyword);
}

// The numeric suffix of a word ("SENS2": 2); 1 without one, 0 for one out of range.
int SuffixOf(const std::string& digits)
{
    // The 0 is the mark for a bad suffix that WithParameters and TakeChannel test for. A written 0
    // gives it too, as does a number too long for an int, which from_chars reports as an error.
    if (digits.empty()) return 1;
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value > kLargestSuffix)
        return 0;
    return value;
}

// Whether `word` is the node's keyword, with a numeric suffix where the node takes one (put
// into `suffix`).
bool NodeMatches(const Node& node, const std::string& word, int& suffix)
{
    if (!node.suffixed) return KeywordMatches(node.keyword, word);
    // SENS12 has its last non-digit at index 3, so the keyword is the first 4 characters and the
    // suffix 12. For a word of digits only, npos + 1 wraps to 0 and the keyword part is empty.
    const std::size_t digits = word.find_last_not_of("0123456789") + 1;
    if (!KeywordMatches(node.keyword, word.substr(0, digits))) return false;
    // A suffix out of range still counts as a match, so that SENS0:FREQ? is reported as a suffix
    // out of range and not as an undefined header.
    suffix = SuffixOf(word.substr(digits));
    return true;
}

// Each entry has at most one suffixed node; `suffix` is what it carried (1 when left out).
bool Matches(const std::vector<Node>& nodes, std::size_t node,
             const std::vector<std::string>& words, std::size_t word, int& suffix)
{
    // Both lists must run out together: words left over mean the header is longer than this entry.
    if (node == nodes.size()) return word == words.size();
    // Tries the node with the word first, and only if the rest then fails tries leaving the node
    // out. FREQ against SENSe:FREQuency: SENSe does not fit, is optional and is skipped, then
    // FREQuency takes the word and both lists end.
    if (word < words.size() && NodeMatches(nodes[node], words[word], suffix) &&
        Matches(nodes, node + 1, words, word + 1, suffix))
        return true;
    if (!nodes[node].optional) return false;
    // The attempt above may have stored a number before the rest failed; a node left out has to
    // count as 1.
    if (nodes[node].suffixed) suffix = 1;
    return Matches(nodes, node + 1, words, word, suffix);
}

// Returns null when no entry fits, and then `suffix` holds nothing useful.
const Entry* Find(const std::vector<std::string>& words, int& suffix)
{
    for (const Entry& entry : CommandTree()) {
        // A row that matched its first word and failed later may have left its number here, so
        // each row starts again from 1.
        suffix = 1;
        if (Matches(entry.nodes, 0, words, 0, suffix)) return &entry;
    }
    return nullptr;
}

// Splits at `separator` outside quotes; none when a quote is left open.
std::optional<std::vector<std::string>> Split(const std::string& text, char separator)
{
    // There is at least one part, even for an empty text, and two separators in a row give an
    // empty part; the callers decide what that means. Quotes stay in the parts. Within one kind of
    // quote the other kind is plain text, and a doubled quote closes and reopens, so it does not
    // end the string for good.
    std::vector<std::string> parts(1);
    char quote = '\0';
    for (char c : text) {
        if (quote != '\0') {
            if (c == quote) quote = '\0';
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == separator) {
            parts.emplace_back();
            continue;
        }
        parts.back() += c;
    }
    if (quote != '\0') return std::nullopt;
    return parts;
}

// A letter first, then letters and digits. The empty word is refused, which is what turns a
// doubled or trailing colon, as in SENS::FREQ, into a syntax error.
bool IsMnemonic(const std::string& word)
{
    if (word.empty() || !std::isalpha(static_cast<unsigned char>(word[0]))) return false;
    return std::all_of(word.begin(), word.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

// The checks common to every command: a query takes no parameter, a setting what its form
// takes.
Item WithParameters(CommandId id, bool query, bool canQuery, Takes takes,
                    const std::vector<std::string>& parameters, int suffix = 1)
{
    // The order of the checks decides which error is reported when several apply: the form first,
    // then the suffix, then the parameters.
    if (query ? !canQuery : takes == Takes::Nothing) return Error{kUndefinedHeader};
    if (suffix < 1) return Error{kHeaderSuffixOutOfRange};
    // An expression is a string: unquoted, its comma reads as a second parameter, and what
    // is wrong is the type of the first.
    if (id == CommandId::Math && !query && parameters.size() > 1) {
        const std::string first = Trim(parameters.front());
        if (first.empty() || (first.front() != '"' && first.front() != '\''))
            return Error{kDataTypeError};
    }
    // A query or an event allows 0 to 0 parameters and a plain setting 1 to 1. For Several the
    // upper bound is the count itself, so that check cannot fail here and any limit is left to
    // whoever carries out the command.
    const std::size_t least = query || takes == Takes::NoParameter ? 0 : 1;
    const std::size_t most = query || takes == Takes::NoParameter ? 0
                             : takes == Takes::Several         ? parameters.size()
                                                               : 1;
    if (parameters.size() < least) return Error{kMissingParameter};
    if (parameters.size() > most) return Error{kParameterNotAllowed};
    // The parameters are passed on as written, with their quotes and units.
    return Command{id, query, parameters, suffix};
}

}  // namespace

// A code without a text of its own gives the plain word Error.
std::string ErrorText(int code)
{
    switch (code) {
        case kNoError:
            return "No error";
        case kInvalidCharacter:
            return "Invalid character";
        case kSyntaxError:
            return "Syntax error";
        case kDataTypeError:
            return "Data type error";
        case kParameterNotAllowed:
            return "Parameter not allowed";
        case kMissingParameter:
            return "Missing parameter";
        case kUndefinedHeader:
            return "Undefined header";
        case kHeaderSuffixOutOfRange:
            return "Header suffix out of range";
        case kSettingsConflict:
            return "Settings conflict";
        case kInvalidSuffix:
            return "Invalid suffix";
        case kDataOutOfRange:
            return "Data out of range";
        case kTooMuchData:
            return "Too much data";
        case kIllegalParameterValue:
            return "Illegal parameter value";
        case kDataStale:
            return "Data stale";
        case kHardwareError:
            return "Hardware error";
        case kHardwareMissing:
            return "Hardware missing";
        case kQueueOverflow:
            return "Queue overflow";
        case kQueryInterrupted:
            return "Query INTERRUPTED";
        default:
            return "Error";
    }
}

// Items come in the order written. After an error nothing more is read, so an Error can only be
// the last item, and the commands before it stay in the list. A blank line gives an empty list.
// The line must come without its line end, since a carriage return or line feed counts as an
// invalid character.
std::vector<Item> ParseLine(const std::string& line)
{
    std::vector<Item> items;
    // Printable ASCII and tabs only: anything else cannot be part of a command.
    if (std::any_of(line.begin(), line.end(),
                    [](unsigned char c) { return (c < 0x20 && c != '\t') || c > 0x7E; })) {
        items.push_back(Error{kInvalidCharacter});
        return items;
    }
    // The whole line is split before any unit is read, so a quote left open in the last unit
    // refuses the units before it as well. A semicolon inside quotes does not separate.
    const std::optional<std::vector<std::string>> units = Split(line, ';');
    if (!units) {
        items.push_back(Error{kSyntaxError});
        return items;
    }

    std::vector<std::string> level;  // the path a relative header continues from
    for (const std::string& rawUnit : *units) {
        const std::string unit = Trim(rawUnit);
        // A trailing or doubled semicolon is no error.
        if (unit.empty()) continue;
        const std::size_t headerEnd = unit.find_first_of(" \t");
        std::string header = unit.substr(0, headerEnd);
        const std::string rest = headerEnd == std::string::npos ? "" : Trim(unit.substr(headerEnd));

        std::vector<std::string> parameters;
        if (!rest.empty()) {
            const std::optional<std::vector<std::string>> split = Split(rest, ',');
            // The line's quotes are balanced, but a quote inside the header can still be cut in
            // two at the first blank, which leaves the rest with an open one.
            if (!split) {
                items.push_back(Error{kSyntaxError});
                return items;
            }
            for (const std::string& parameter : *split) {
                parameters.push_back(Trim(parameter));
                // An empty place between commas, or after the last one, is a syntax error and not
                // a missing parameter.
                if (parameters.back().empty()) {
                    items.push_back(Error{kSyntaxError});
                    return items;
                }
            }
        }

        // The question mark must end the header, ahead of any blank. FREQ? 1 is thus a query with
        // a parameter, which WithParameters refuses.
        const bool query = !header.empty() && header.back() == '?';
        if (query) header.pop_back();
        if (header.find('?') != std::string::npos) {
            items.push_back(Error{kSyntaxError});
            return items;
        }

        // A star command leaves `level` alone, so in SENS2:FREQ?;*WAI;CORR:LOSS? the last header
        // still continues from SENS2.
        if (!header.empty() && header[0] == '*') {
            const std::string name = Upper(header);
            const auto common =
                std::find_if(std::begin(kCommonCommands), std::end(kCommonCommands),
                             [&name](const Common& candidate) { return name == candidate.name; });
            if (common == std::end(kCommonCommands)) {
                items.push_back(Error{kUndefinedHeader});
                return items;
            }
            items.push_back(WithParameters(common->id, query, common->canQuery,
                                           common->canCommand ? Takes::NoParameter : Takes::Nothing,
                                           parameters));
        } else {
            const bool absolute = !header.empty() && header[0] == ':';
            if (absolute) header.erase(0, 1);
            std::vector<std::string> words;
            std::vector<std::string> written;
            std::size_t start = 0;
            for (std::size_t colon; (colon = header.find(':', start)) != std::string::npos;
                 start = colon + 1)
                written.push_back(header.substr(start, colon - start));
            // Adds the piece after the last colon, even when empty, so `written` has at least one
            // word and taking the last one off the path below is valid.
            written.push_back(header.substr(start));
            for (const std::string& word : written) {
                if (!IsMnemonic(word)) {
                    items.push_back(Error{kSyntaxError});
                    return items;
                }
                words.push_back(Upper(word));
            }
            std::vector<std::string> path = words;
            const Entry* entry = nullptr;
            int suffix = 1;
            // A relative header is tried under the current path first. After CALC1:LIM:UPP 10 the
            // path is CALC1:LIM, so LOW 5 is looked up as CALC1:LIM:LOW.
            if (!absolute && !level.empty()) {
                path = level;
                path.insert(path.end(), words.begin(), words.end());
                entry = Find(path, suffix);
            }
            // Failing that, the header is read from the root, so FREQ? after CALC1:LIM:UPP 10 is
            // found without a leading colon. Find sets the suffix anew, so nothing remains of the
            // first lookup.
            if (entry == nullptr) {
                path = words;
                entry = Find(path, suffix);
            }
            if (entry == nullptr) {
                items.push_back(Error{kUndefinedHeader});
                return items;
            }
            // The new path is the one that matched, less its last word, with suffixes as written.
            // Optional words that were left out are not added: after MEAS1? the path is empty.
            level.assign(path.begin(), path.end() - 1);
            items.push_back(WithParameters(entry->id, query, entry->canQuery, entry->takes,
                                           parameters, suffix));
        }
        if (std::holds_alternative<Error>(items.back())) return items;
    }
    return items;
}

// Reads a number and an optional unit from the caller's list, whose names must be in capitals.
// With GHZ listed at a factor of 1e9, 2.4 GHz stops after 2.4, finds GHZ in the rest and gives
// 2.4e9. On an error the value is 0 and means nothing.
Number ParseNumber(const std::string& parameter, const std::vector<Suffix>& suffixes)
{
    std::string text = Trim(parameter);
    std::size_t start = 0;
    // from_chars itself does not accept a plus sign.
    if (!text.empty() && text[0] == '+') start = 1;  // the standard allows a plus sign
    double value = 0.0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(first, last, value);
    // from_chars reads words such as inf and nan as numbers, so the value is tested as well. A
    // number too large for a double fails through `ec`.
    if (result.ec != std::errc() || result.ptr == first || !std::isfinite(value))
        return {0.0, kDataTypeError};
    const std::string suffix = Upper(Trim(std::string(result.ptr, last)));
    if (suffix.empty()) return {value, kNoError};
    for (const Suffix& allowed : suffixes)
        if (suffix == allowed.name) return {value * allowed.factor, kNoError};
    return {0.0, kInvalidSuffix};
}

// `value` is written only on success, so the caller's setting survives a bad parameter.
int ParseBoolean(const std::string& parameter, bool& value)
{
    // The position in this list is the meaning: 0 is OFF and 1 is ON.
    const int choice = ParseChoice(parameter, {"OFF", "ON"});
    if (choice >= 0) {
        value = choice == 1;
        return kNoError;
    }
    // A number counts as its nearest whole number: 0 is OFF, anything else ON.
    const Number number = ParseNumber(parameter, {});
    if (number.error != kNoError) return kIllegalParameterValue;
    // lround takes halves away from zero: 0.4 gives 0 and OFF, while 0.5 gives 1 and ON. A
    // negative number such as -1 is ON.
    value = std::lround(number.value) != 0;
    return kNoError;
}

// Returns the position in the caller's list, or -1 when no choice fits. The choices are written
// like keywords, with capitals for the short form.
int ParseChoice(const std::string& parameter, const std::vector<const char*>& choices)
{
    const std::string word = Upper(Trim(parameter));
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (KeywordMatches(choices[i], word)) return static_cast<int>(i);
    return -1;
}

namespace {

// Reads CALC:MATH's expression, blanks taken out and letters in capitals.
class ExpressionReader {
public:
    // The text must come already squeezed and in capitals, since the tokens are compared as they
    // are.
    explicit ExpressionReader(std::string text) : m_text(std::move(text)) {}

    bool Take(const char* token)
    {
        // Moves on only when the whole token is there. A failed Take leaves the position alone, so
        // a caller can try one token after another at the same place.
        const std::size_t length = std::char_traits<char>::length(token);
        if (m_text.compare(m_position, length, token) != 0) return false;
        m_position += length;
        return true;
    }
    // SENS or SENSE, and the channel's number (1 when left out).
    bool TakeChannel(int& channel)
    {
        // The long form goes first: taking SENS from SENSE2 would leave E2 behind, and the
        // expression would be refused.
        if (!Take("SENSE") && !Take("SENS")) return false;
        const std::size_t start = m_position;
        while (m_position < m_text.size() &&
               std::isdigit(static_cast<unsigned char>(m_text[m_position])))
            ++m_position;
        channel = SuffixOf(m_text.substr(start, m_position - start));
        // A channel of 0 or above the largest suffix fails here, so the whole expression is
        // refused as an illegal value.
        return channel >= 1;
    }
    bool AtEnd() const { return m_position == m_text.size(); }

private:
    std::string m_text;
    std::size_t m_position = 0;
};

struct NamedFunction {
    const char* name;
    MathFunction function;
};
// The names are in capitals, and none may be the start of another, because the reader settles on
// the first that fits.
constexpr NamedFunction kFunctions[] = {
    {"RLOS", MathFunction::ReturnLoss},
    {"REFL", MathFunction::Reflection},
    {"SWR", MathFunction::Swr},
};

}  // namespace

// Accepts a single channel, a ratio with or without parentheses, or a named function of two
// channels. `expression` is written only on success, so a refused text leaves the old one in
// force.
int ParseMathExpression(const std::string& parameter, MathExpression& expression)
{
    const std::string text = Trim(parameter);
    // The closing quote must be of the same kind as the opening one. The length test keeps a lone
    // quote from counting as both.
    if (text.size() < 2 || (text[0] != '"' && text[0] != '\'') || text.back() != text[0])
        return kDataTypeError;
    // Blanks go everywhere, even inside a word, so SENS 1 / SENS 2 reads as SENS1/SENS2.
    std::string squeezed;
    for (char c : text.substr(1, text.size() - 2))
        if (c != ' ' && c != '\t') squeezed += c;
    ExpressionReader reader(Upper(squeezed));

    // The test after the loop takes Channel to mean that no function name was found, so a new
    // MathExpression has to start as Channel.
    MathExpression parsed;
    bool named = false;
    for (const NamedFunction& candidate : kFunctions) {
        if (!reader.Take(candidate.name)) continue;
        parsed.function = candidate.function;
        named = reader.Take("(") && reader.TakeChannel(parsed.a) && reader.Take(",") &&
                reader.TakeChannel(parsed.b) && reader.Take(")");
        // Once a name has fitted, the text is that function or an error; it is not tried as a
        // ratio.
        break;
    }
    if (parsed.function == MathFunction::Channel) {
        // For (SENS1/SENS2) the parenthesis is noted, channel 1 read, the slash makes it a ratio,
        // channel 2 follows and the closing parenthesis is then required.
        const bool open = reader.Take("(");
        named = reader.TakeChannel(parsed.a);
        if (named && reader.Take("/")) {
            parsed.function = MathFunction::Ratio;
            named = reader.TakeChannel(parsed.b);
        } else if (open) {
            named = false;  // parentheses only around a ratio
        }
        if (open && named) named = reader.Take(")");
    }
    // Text left over after a complete expression, as in SENS1/SENS2/SENS3, makes it invalid.
    if (!named || !reader.AtEnd()) return kIllegalParameterValue;
    expression = parsed;
    return kNoError;
}

// Writes one fixed form however the client spelled it: sens/sens2 comes back as "(SENS1/SENS2)",
// quotes included. ParseMathExpression reads this form back, so a change here must keep to what it
// accepts.
std::string MathExpressionText(const MathExpression& expression)
{
    const std::string a = "SENS" + std::to_string(expression.a);
    const std::string b = "SENS" + std::to_string(expression.b);
    switch (expression.function) {
        case MathFunction::Channel:
            return QuotedString(a);
        case MathFunction::Ratio:
            return QuotedString("(" + a + "/" + b + ")");
        case MathFunction::ReturnLoss:
            return QuotedString("RLOS(" + a + "," + b + ")");
        case MathFunction::Reflection:
            return QuotedString("REFL(" + a + "," + b + ")");
        case MathFunction::Swr:
            return QuotedString("SWR(" + a + "," + b + ")");
    }
    // Reached only by a value outside the cases above, which is then written as its first channel.
    return QuotedString(a);
}

std::string QuotedString(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        // A double quote inside the text is written twice, so that it does not end the string: a"b
        // becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

}  // namespace scpi

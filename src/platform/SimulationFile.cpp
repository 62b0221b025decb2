/*
 * Turns a simulation file, or a setting that is either a count or a path, into a list of unit
 * configurations. SimulatedUnitsFromSetting passes a path to LoadSimulationFile, which bounds the
 * size and hands the text to ParseSimulationText; that splits lines and gives each key to ApplyKey
 * for the unit opened last. The small value parsers report failure by returning false, and
 * ParseSimulationText turns that into a message. Units are collected in a local list and moved out
 * at the very end, so a failed parse leaves the caller's list unchanged.
 */
#include "platform/SimulationFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/HexBytes.h"

namespace zantrel {

namespace {

// A simulation file is a few lines per unit; anything this large is not one.
constexpr std::streamsize kMaxFileBytes = 1 << 20;
// Delays beyond a minute only make a test hang longer, they show nothing more.
constexpr double kLongestFaultDelaySeconds = 24.0 * 3600.0;
// One minute. The reply-delay key is in milliseconds, while silent-after and unplug-after are in
// seconds.
constexpr long kLongestReplyDelayMs = 60'000;
constexpr std::size_t kMaxReadingPayload = 256;

// The carriage return is stripped too: files are read in binary mode, so a line ending in CR LF
// still has its CR after getline.
std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The whole text must be one finite number. "10x" fails because parsing stops before the end, and
// "inf" and "nan", which from_chars accepts, fail the last test. After a false return value may
// already be overwritten, as with "10x".
bool ParseNumber(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

bool ParseFlag(const std::string& text, bool& value)
{
    static const std::map<std::string, bool> kWords = {
        {"yes", true}, {"true", true},   {"on", true},   {"1", true},
        {"no", false}, {"false", false}, {"off", false}, {"0", false}};
    const auto found = kWords.find(text);
    if (found == kWords.end()) {
        return false;
    }
    value = found->second;
    return true;
}

bool ParseSeconds(const std::string& text, std::chrono::milliseconds& delay)
{
    double seconds = 0.0;
    if (!ParseNumber(text, seconds) || seconds < 0.0 || seconds > kLongestFaultDelaySeconds) {
        return false;
    }
    // Rounded to the nearest millisecond: "1.5" gives 1500 and "0.0004" gives 0.
    delay = std::chrono::milliseconds(std::lround(seconds * 1000.0));
    return true;
}

}  // namespace

// Fields left out take the defaults of PowerSignal, not the old contents of signal. "alternate 15
// 5" gives level 15, amplitude 5 and period 10, so readings switch between 10 and 20 dBm. "15" has
// no waveform word, so next stays 0 and the result is a steady 15.
bool ParsePower(const std::string& text, PowerSignal& signal)
{
    static const std::map<std::string, PowerWaveform> kWaveforms = {
        {"steady", PowerWaveform::Steady},
        {"sine", PowerWaveform::Sine},
        {"steps", PowerWaveform::Steps},
        {"noise", PowerWaveform::Noise},
        {"alternate", PowerWaveform::Alternate}};
    std::istringstream words(text);
    std::vector<std::string> parts;
    for (std::string word; words >> word;) {
        parts.push_back(word);
    }
    if (parts.empty()) {
        return false;
    }
    PowerSignal parsed;
    std::size_t next = 0;
    const auto waveform = kWaveforms.find(parts[0]);
    if (waveform != kWaveforms.end()) {
        parsed.waveform = waveform->second;
        next = 1;
    } else {
        parsed.waveform = PowerWaveform::Steady;
    }
    double* fields[] = {&parsed.levelDbm, &parsed.amplitudeDb, &parsed.periodSeconds};
    // parts is not empty and next is at most 1, so the subtraction cannot wrap. The check also
    // keeps the index into fields below 3.
    if (parts.size() - next > std::size(fields)) {
        return false;
    }
    for (std::size_t i = next; i < parts.size(); ++i) {
        if (!ParseNumber(parts[i], *fields[i - next])) {
            return false;
        }
    }
    // The period must be above zero even for a waveform that does not use it; an amplitude of zero
    // is accepted.
    if (parsed.periodSeconds <= 0.0 || parsed.amplitudeDb < 0.0) {
        return false;
    }
    signal = parsed;
    return true;
}

namespace {

bool ParseNoise(const std::string& text, StreamNoise& noise)
{
    static const std::map<std::string, StreamNoise> kKinds = {
        {"none", StreamNoise::None},
        {"garbage", StreamNoise::Garbage},
        {"escapes", StreamNoise::MalformedEscapes},
        {"overlong", StreamNoise::OverlongFrames}};
    const auto found = kKinds.find(text);
    if (found == kKinds.end()) {
        return false;
    }
    noise = found->second;
    return true;
}

// Applies one key of a [unit] section; false when the key or its value is not understood.
bool ApplyKey(const std::string& key, const std::string& value, SimulatedUnitConfig& unit)
{
    double number = 0.0;
    if (key == "serial") {
        unit.serialNumber = value;
        // A positional name comes from leaving the key out; "serial =" with nothing after it is
        // refused.
        return !value.empty();
    }
    if (key == "description") {
        unit.description = value;
        return true;
    }
    if (key == "manufacturer") {
        unit.manufacturer = value;
        return true;
    }
    if (key == "manufacturer-id") {
        unit.manufacturerId = value;
        return true;
    }
    if (key == "block") {
        std::vector<std::uint8_t> bytes;
        if (!ParseHexBytes(value, bytes) || bytes.size() != unit.block.size()) {
            return false;
        }
        std::copy(bytes.begin(), bytes.end(), unit.block.begin());
        return true;
    }
    if (key == "rate") {
        // The number lands in the unit before its range is checked. A refused value goes no
        // further, since ParseSimulationText then drops the whole list.
        return ParseNumber(value, unit.readingsPerSecond) && unit.readingsPerSecond >= 0.0;
    }
    if (key == "power") {
        return ParsePower(value, unit.power);
    }
    if (key == "temperature") {
        return ParseNumber(value, unit.temperatureC);
    }
    if (key == "battery") {
        return ParseNumber(value, unit.battery) && unit.battery >= 0.0;
    }
    if (key == "reading") {
        std::vector<std::uint8_t> bytes;
        if (!ParseHexBytes(value, bytes) || bytes.empty() || bytes.size() > kMaxReadingPayload) {
            return false;
        }
        unit.fixedReading = std::move(bytes);
        return true;
    }
    if (key == "ignore-writes") {
        return ParseFlag(value, unit.ignoreWrites);
    }
    if (key == "reply-delay") {
        if (!ParseNumber(value, number) || number < 0.0 || number > kLongestReplyDelayMs) {
            return false;
        }
        unit.replyDelay = std::chrono::milliseconds(std::lround(number));
        return true;
    }
    // Both keys share one parse, and the conditional below yields a reference to the chosen
    // optional. A value of 0 is therefore a delay that is set, unlike a key left out.
    if (key == "silent-after" || key == "unplug-after") {
        std::chrono::milliseconds delay{};
        if (!ParseSeconds(value, delay)) {
            return false;
        }
        (key == "silent-after" ? unit.silentAfter : unit.unplugAfter) = delay;
        return true;
    }
    if (key == "noise") {
        return ParseNoise(value, unit.noise);
    }
    return false;
}

}  // namespace

bool ParseSimulationText(const std::string& text, std::vector<SimulatedUnitConfig>& units,
                         std::string& error)
{
    std::vector<SimulatedUnitConfig> parsed;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(lineNumber) + ": " + what;
        return false;
    };
    while (std::getline(lines, line)) {
        ++lineNumber;
        // Everything from the first # is dropped, so a value cannot contain one. Without a #, find
        // returns npos and substr keeps the whole line.
        const std::string content = Trim(line.substr(0, line.find('#')));
        if (content.empty()) {
            continue;
        }
        if (content.front() == '[') {
            if (content != "[unit]") {
                return fail("unknown section " + content);
            }
            if (parsed.size() == kMaxSimulatedUnits) {
                return fail("too many units");
            }
            parsed.emplace_back();
            continue;
        }
        // The split is at the first equals sign, so a value may contain further ones.
        const auto equals = content.find('=');
        if (equals == std::string::npos) {
            return fail("expected key = value");
        }
        if (parsed.empty()) {
            return fail("a key before the first [unit]");
        }
        const std::string key = Trim(content.substr(0, equals));
        const std::string value = Trim(content.substr(equals + 1));
        if (!ApplyKey(key, value, parsed.back())) {
            return fail("bad " + key + " = " + value);
        }
    }
    // Units without a serial are skipped here, so several of them may stand side by side.
    std::set<std::string> serials;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        if (parsed[i].serialNumber.empty()) {
            continue;
        }
        if (!serials.insert(parsed[i].serialNumber).second) {
            error = "two units with serial " + parsed[i].serialNumber;
            return false;
        }
    }
    units = std::move(parsed);
    return true;
}

bool LoadSimulationFile(const std::string& path, std::vector<SimulatedUnitConfig>& units,
                        std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    // One byte more than allowed is asked for: a file of exactly 1048576 bytes passes, and a
    // larger one is noticed without reading all of it. Reaching the end early sets the stream's
    // fail bit, so gcount is consulted instead of the stream state.
    std::string text(static_cast<std::size_t>(kMaxFileBytes) + 1, '\0');
    file.read(text.data(), kMaxFileBytes + 1);
    if (file.gcount() > kMaxFileBytes) {
        error = path + " is too large for a simulation file";
        return false;
    }
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (!ParseSimulationText(text, units, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool SimulatedUnitsFromSetting(const std::string& setting, std::vector<SimulatedUnitConfig>& units,
                               std::string& error)
{
    // With at most three digits stoul cannot overflow, and "1000" is taken as a path. "65" to
    // "999" still count as numbers and fail the limit below instead of being tried as files.
    const bool isCount =
        !setting.empty() && setting.size() <= 3 &&
        std::all_of(setting.begin(), setting.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!isCount) {
        return LoadSimulationFile(setting, units, error);
    }
    const std::size_t count = std::stoul(setting);
    if (count > kMaxSimulatedUnits) {
        error = "at most " + std::to_string(kMaxSimulatedUnits) + " simulated units";
        return false;
    }
    units.assign(count, SimulatedUnitConfig{});
    return true;
}

}  // namespace zantrel

/*
 * Turns the player's command line into a PlayerOptions value and supplies its usage text.
 * ParsePlayerOptions walks the arguments once, first taking the options that stand alone and then
 * those that consume the next argument as their value. Power signals and hex bytes go through the
 * parsers shared with the simulation file, so both accept the same spelling. Results are gathered
 * in a local value and moved to the caller only when every argument was good.
 */
#include "platform/player/PlayerOptions.h"

#include <charconv>
#include <cmath>

#include "platform/HexBytes.h"
#include "platform/SimulationFile.h"

namespace zantrel {

namespace {

constexpr double kLongestSilenceDelaySeconds = 24.0 * 3600.0;
constexpr double kFastestRate = 1000.0;
constexpr std::size_t kMaxReadingPayload = 256;

// Accepts one finite number and nothing around it: " 5", "5s", "inf" and "nan" are all refused.
bool ParseNumber(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

}  // namespace

std::string PlayerUsage()
{
    return "usage: zantrel-unit-player [options]\n"
           "Plays one power meter on a pseudo-terminal and prints its path on the first line.\n"
           "  --block \"12 13 25 19 21 0a 05 00 00\"  stored parameter block (9 hex bytes)\n"
           "  --reading \"E4 96 7B 00 3C\"            fixed reading payload (hex bytes)\n"
           "  --rate N                 reading frames per second (default 10, 0: on request)\n"
           "  --power POWER            DBM for a steady power instead of the default sine, or a\n"
           "                           signal as in a simulation file (\"alternate 15 5\")\n"
           "  --temp C                 temperature in degrees Celsius\n"
           "  --battery VALUE          battery value (sent divided by 4)\n"
           "  --no-ack                 ignore parameter writes\n"
           "  --silent-after SECONDS   fall silent this long after start\n"
           "  --log FILE               append every received payload as hex, one per line\n"
           "  --link PATH              make PATH a symbolic link to the terminal\n"
           "Commands on standard input: reading HEX | power DBM | temp C | battery VALUE |\n"
           "  rate N | silent | resume | quit\n";
}

bool ParsePlayerOptions(const std::vector<std::string>& arguments, PlayerOptions& options,
                        std::string& error)
{
    PlayerOptions parsed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Parsing goes on after a help option, so a bad argument later in the line still makes the
        // call fail.
        if (option == "--help" || option == "-h") {
            parsed.bHelp = true;
            continue;
        }
        // Options without a value must be handled before the check below; otherwise one standing
        // last would be reported as needing a value.
        if (option == "--no-ack") {
            parsed.unit.ignoreWrites = true;
            continue;
        }
        if (i + 1 >= arguments.size()) {
            // rfind with position 0 tests only for a leading "--". A last argument "--rate" needs
            // a value, while a last argument "foo" is unknown.
            error = option.rfind("--", 0) == 0 ? option + " needs a value"
                                               : "unknown argument " + option;
            return false;
        }
        // The next argument is taken as the value whatever it looks like, so "--temp -5" works.
        // The increment keeps the loop from reading it again as an option.
        const std::string& value = arguments[++i];
        const auto bad = [&] {
            error = "bad value for " + option + ": " + value;
            return false;
        };
        double number = 0.0;
        std::vector<std::uint8_t> bytes;
        if (option == "--block") {
            if (!ParseHexBytes(value, bytes) || bytes.size() != parsed.unit.block.size()) {
                return bad();
            }
            std::copy(bytes.begin(), bytes.end(), parsed.unit.block.begin());
        } else if (option == "--reading") {
            if (!ParseHexBytes(value, bytes) || bytes.empty() ||
                bytes.size() > kMaxReadingPayload) {
                return bad();
            }
            parsed.unit.fixedReading = bytes;
        } else if (option == "--rate") {
            if (!ParseNumber(value, number) || number < 0.0 || number > kFastestRate) {
                return bad();
            }
            parsed.unit.readingsPerSecond = number;
        } else if (option == "--power") {
            // The value is a single argument, so a signal of several words must be quoted in a
            // shell. It replaces the whole default signal: "15" gives a steady 15 dBm, not a sine
            // around 15.
            if (!ParsePower(value, parsed.unit.power)) {
                return bad();
            }
        } else if (option == "--temp") {
            if (!ParseNumber(value, number)) {
                return bad();
            }
            parsed.unit.temperatureC = number;
        } else if (option == "--battery") {
            if (!ParseNumber(value, number) || number < 0.0) {
                return bad();
            }
            parsed.unit.battery = number;
        } else if (option == "--silent-after") {
            if (!ParseNumber(value, number) || number < 0.0 ||
                number > kLongestSilenceDelaySeconds) {
                return bad();
            }
            // Seconds become whole milliseconds: 2.5 gives 2500.
            parsed.unit.silentAfter = std::chrono::milliseconds(std::lround(number * 1000.0));
        } else if (option == "--log") {
            parsed.logPath = value;
        } else if (option == "--link") {
            parsed.linkPath = value;
        } else {
            // An unknown option is recognised only here, after the argument following it has been
            // consumed as its value.
            error = "unknown option " + option;
            return false;
        }
    }
    options = std::move(parsed);
    return true;
}

}  // namespace zantrel

// zantrel-probe: the meter from the command line, without the window.
//   zantrel-probe list                      the attached units
//   zantrel-probe read [--serial S] [--count N]   a unit's block and readings
//   zantrel-probe serve ...                 a unit (or every unit) in a test rack: a SCPI server,
//                                           and on the LAN: HTTP (metrics, a live page) and DNS-SD
//   zantrel-probe log ...                   unattended logging of a unit (or of every unit)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include "link/DeviceDiscovery.h"
#include "link/UnitProtocol.h"
#include "service/ServiceOptions.h"
#include "service/UnattendedService.h"
#include "session/MeterBench.h"

namespace {

using Clock = std::chrono::steady_clock;

// The read and list commands return these, so a calling script can tell a unit that failed from a
// command line that was refused. For serve and log, the option parser or the service supplies the
// code.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr long kDefaultReadings = 10;
constexpr long kMostReadings = 1'000'000;
// A unit streams several readings a second; after this much quiet it is asked for one.
constexpr std::chrono::milliseconds kNudgeAfter{1000};
// No reading for this long means the unit does not answer.
constexpr std::chrono::milliseconds kGiveUpAfter{4000};

constexpr char kUsage[] =
    "usage: zantrel-probe list\n"
    "       zantrel-probe read [--serial SERIAL] [--count N]\n"
    "       zantrel-probe serve [--serial SERIAL | --all] [--listen HOST:PORT] [--http [HOST:]PORT]\n"
    "                           [--advertise] [--log FILE --every SECONDS [--csv] [ROTATION]]\n"
    "                           [--state DIR]\n"
    "       zantrel-probe log [--serial SERIAL | --all] --every SECONDS [--csv] [ROTATION]\n"
    "                         [--state DIR] FILE\n"
    "  ROTATION: --rotate daily|SIZE [--rotate SIZE|daily] [--keep N] [--compress]\n";

struct ReadOptions {
    std::optional<std::string> serialNumber;
    long count = kDefaultReadings;
};

// Takes a whole decimal number from 1 to kMostReadings and nothing after it: "12" gives 12, "12x"
// and "" give none. An overflowing number needs no errno check, because strtol then returns the
// largest long, or the smallest for a negative one, and the range test refuses both.
std::optional<long> ParseCount(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > kMostReadings) {
        return std::nullopt;
    }
    return value;
}

// Gives nothing for any command line it can't read in full, and main then prints the usage. A
// repeated option is allowed and the last one wins.
std::optional<ReadOptions> ParseReadOptions(int argc, char** argv)
{
    ReadOptions options;
    // Parsing starts at 2 because argv[1] is the command itself.
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        // Both options take a value, so an argument in last place can't be complete, whatever it
        // is. This test also keeps the argv[++i] below within the array.
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        if (option == "--serial") {
            options.serialNumber = argv[++i];
        } else if (option == "--count") {
            const std::optional<long> count = ParseCount(argv[++i]);
            if (!count.has_value()) {
                return std::nullopt;
            }
            options.count = *count;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// False means the list could not be read. An empty list with no device attached is still a
// success, so callers must handle it themselves.
bool ListDevices(std::vector<DeviceEntry>& entries)
{
    int count = 0;
    if (!EnumerateDevices(count, entries)) {
        std::fputs("zantrel-probe: the list of attached devices could not be read\n", stderr);
        return false;
    }
    return true;
}

int RunList()
{
    std::vector<DeviceEntry> entries;
    if (!ListDevices(entries)) {
        return kExitFailure;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Prints every entry, whether or not it is a meter. The number in front is the position in
        // this list only; read selects by serial number.
        std::printf("%zu\t%s\t%s\n", i, entries[i].m_strSerialNumber.c_str(),
                    entries[i].m_strDescription.c_str());
    }
    return kExitOk;
}

// The first meter in list order wins when no serial number is wanted. A wanted one must match
// exactly, and a device that isn't a meter is passed over even if its serial number matches.
std::optional<std::string> ChooseUnit(const std::vector<DeviceEntry>& entries,
                                      const std::optional<std::string>& wanted)
{
    for (const DeviceEntry& entry : entries) {
        if (IsMeter(entry) && (!wanted.has_value() || entry.m_strSerialNumber == *wanted)) {
            return entry.m_strSerialNumber;
        }
    }
    return std::nullopt;
}

// The block as the unit holds it, and what it means for the unit (with its identity).
void PrintParameters(const UnitState& state)
{
    std::printf("parameters:");
    for (const std::uint8_t byte : state.block) {
        std::printf(" %02X", byte);
    }
    const UnitProperties& properties = state.properties;
    const auto onOff = [](bool on) { return on ? "on" : "off"; };
    std::printf("\nfrequency: %d MHz\ncable loss: %.1f dB\n", properties.frequencyMHz,
                properties.cableLossDb);
    std::printf("flags: show dBm %s, show Watt %s, low-frequency calibration %s\n",
                onOff(properties.showDbm), onOff(properties.showWatt),
                onOff(properties.lowFreqCal));
}

// Picks the unit from the device list, then lets signals do the work: connectFinished prints the
// identity and parameters, readingChanged prints the readings, and the watch timer deals with
// silence. The event loop ends when enough readings are printed or when fail is called.
int RunRead(const ReadOptions& options, int argc, char** argv)
{
    std::vector<DeviceEntry> entries;
    if (!ListDevices(entries)) {
        return kExitFailure;
    }
    const std::optional<std::string> serialNumber = ChooseUnit(entries, options.serialNumber);
    if (!serialNumber.has_value()) {
        if (options.serialNumber.has_value()) {
            std::fprintf(stderr, "zantrel-probe: no attached %s has the serial number %s\n",
                         kMeterDescription, options.serialNumber->c_str());
        } else {
            std::fprintf(stderr, "zantrel-probe: no %s is attached\n", kMeterDescription);
        }
        return kExitFailure;
    }

    // The unit through a session of its own, as every front end reaches it.
    QCoreApplication app(argc, argv);
    MeterBench bench;
    bench.SetNamedSerial(*serialNumber);
    bench.Start();
    MeterSession* session = bench.Find(*serialNumber);
    if (session == nullptr) {
        std::fprintf(stderr, "zantrel-probe: unit %s could not be opened\n", serialNumber->c_str());
        return kExitFailure;
    }

    int exitCode = kExitOk;
    long printed = 0;
    Clock::time_point lastReading = Clock::now();
    Clock::time_point lastNudge = lastReading;
    // Handlers run inside the event loop and can't return from RunRead, so a failure is stored in
    // exitCode and the loop is told to stop.
    const auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "zantrel-probe: unit %s %s\n", serialNumber->c_str(), why.c_str());
        exitCode = kExitFailure;
        QCoreApplication::exit(kExitFailure);
    };
    QObject::connect(session, &MeterSession::connectFinished, [&](OperationTag, bool connected) {
        const UnitState state = session->State();
        if (!connected) {
            fail(state.link == UnitLink::Failed ? "does not answer the parameter request"
                                                : "could not be opened");
            return;
        }
        std::printf("unit: %s\n", serialNumber->c_str());
        if (state.identityRead) {
            std::printf("serial number: %s\nmanufacturer: %s\n", state.serial.c_str(),
                        state.manufacturer.c_str());
        } else {
            std::printf("identity: none (the device has no identity memory)\n");
        }
        PrintParameters(state);
        // Output to a pipe or file is buffered in blocks; flushing lets a reader see each result
        // as it comes.
        std::fflush(stdout);
        // Restarts the silence count, so the time spent connecting isn't held against the unit's
        // first reading.
        lastReading = Clock::now();
    });
    QObject::connect(session, &MeterSession::readingChanged, [&](const MeterReading& reading) {
        // Exit only asks the loop to stop, so further readings may still arrive; the count test
        // keeps them from being printed.
        if (!session->IsConnected() || printed >= options.count) return;
        // Tab-separated power, temperature and battery: -12.34, 25 and 87 print as -12.3, 25.00
        // and 87.
        std::printf("%.1f\t%.2f\t%.0f\n", reading.powerDbm, reading.temperatureC,
                    reading.battery);
        std::fflush(stdout);
        lastReading = Clock::now();
        if (++printed == options.count) QCoreApplication::exit(kExitOk);
    });
    // A unit that sends readings only when asked is asked after a quiet second.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        // Silence counts only while connected; a failed attempt is reported by the connectFinished
        // handler.
        if (!session->IsConnected()) return;
        // Tested before the nudge, and only a real reading resets lastReading. A unit silent from
        // 0 s is asked at about 1, 2 and 3 s and given up at about 4 s.
        if (now - lastReading >= kGiveUpAfter) {
            fail("sent no reading for " +
                 std::to_string(
                     std::chrono::duration_cast<std::chrono::seconds>(kGiveUpAfter).count()) +
                 " s");
        } else if (now - lastReading >= kNudgeAfter && now - lastNudge >= kNudgeAfter) {
            session->RequestReading();
            lastNudge = now;
        }
    });
    watch.start(100);
    const int result = QCoreApplication::exec();
    // Closed while the locals that the handlers hold by reference still exist.
    bench.Close();
    return exitCode != kExitOk ? exitCode : result;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc >= 2 ? argv[1] : "";
    if (command == "list" && argc == 2) {
        return RunList();
    }
    if (command == "read") {
        // Refused options fall through to the usage text at the end, as an unknown or absent
        // command does.
        if (const std::optional<ReadOptions> options = ParseReadOptions(argc, argv)) {
            return RunRead(*options, argc, argv);
        }
    }
    if (command == "serve" || command == "log") {
        // Must exist before the next line, which reads the arguments from it. RunRead creates its
        // own, since a program may have only one at a time.
        QCoreApplication app(argc, argv);
        const ParsedService parsed = ParseServiceCommandLine(QCoreApplication::arguments());
        // Nothing is to be run: the parser has already prepared the texts and the exit code.
        if (!parsed.run) {
            std::fputs(parsed.output.toLocal8Bit().constData(), stdout);
            std::fputs(parsed.errors.toLocal8Bit().constData(), stderr);
            return parsed.exitCode;
        }
        return RunUnattendedService(parsed.options);
    }
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

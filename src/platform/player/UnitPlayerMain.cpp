// zantrel-unit-player: one power meter on a pseudo-terminal, for people trying the serial
// path without hardware and for end-to-end checks. See docs/simulation.md.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/HexBytes.h"
#include "platform/PseudoTerminalUnit.h"
#include "platform/player/PlayerOptions.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;
// Bound of each wait for a command, and so of how long a signal takes to end the player.
constexpr int kCommandPollMs = 200;
// Bounds the unfinished line that CommandLoop holds while waiting for a newline.
constexpr std::size_t kLongestCommandLine = 4096;

// Set by the signal handler and polled by CommandLoop, the only link between the two.
std::atomic<bool> g_bSignalled{false};

// Only sets the flag, since little else may be done inside a signal handler; the cleanup happens
// in main once CommandLoop returns.
void OnSignal(int)
{
    g_bSignalled = true;
}

void InstallSignalHandlers()
{
    // Zero-initialised, so SA_RESTART is not set and a blocked read returns with EINTR instead of
    // resuming.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // With SIGPIPE ignored, writing to a closed pipe returns an error instead of ending the
    // process before its cleanup.
    signal(SIGPIPE, SIG_IGN);
}

// Points linkPath at the terminal; an existing file that is not a link is left alone.
bool MakeLink(const std::string& linkPath, const std::string& target)
{
    // lstat looks at the link itself, so a link whose target is gone is still found and replaced.
    // The old link has to go first because symlink fails when the name exists.
    struct stat status {};
    if (lstat(linkPath.c_str(), &status) == 0) {
        if (!S_ISLNK(status.st_mode)) {
            std::fprintf(stderr, "zantrel-unit-player: %s exists and is not a link\n",
                         linkPath.c_str());
            return false;
        }
        unlink(linkPath.c_str());
    }
    if (symlink(target.c_str(), linkPath.c_str()) != 0) {
        std::fprintf(stderr, "zantrel-unit-player: cannot link %s: %s\n", linkPath.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

// Carries out one command line; false for quit.
bool RunCommand(const std::string& line, zantrel::SimulatedUnit& unit)
{
    std::istringstream words(line);
    std::string command;
    words >> command;
    std::string rest;
    std::getline(words, rest);
    double number = 0.0;
    // The extraction skips the blank left in front of rest and ignores what follows the number, so
    // "power 15 dBm" sets 15. Without a number, a command that needs one falls through to the
    // unknown command message.
    const bool hasNumber = static_cast<bool>(std::istringstream(rest) >> number);
    if (command.empty()) {
        return true;
    }
    if (command == "quit") {
        return false;
    }
    if (command == "silent") {
        unit.FallSilent();
    } else if (command == "resume") {
        unit.Resume();
    } else if (command == "reading") {
        std::vector<std::uint8_t> payload;
        if (zantrel::ParseHexBytes(rest, payload) && !payload.empty()) {
            unit.SetFixedReading(payload);
        } else {
            std::fprintf(stderr, "zantrel-unit-player: bad reading: %s\n", rest.c_str());
        }
    } else if (command == "power" && hasNumber) {
        unit.SetPower(number);
    } else if (command == "temp" && hasNumber) {
        unit.SetTemperature(number);
    } else if (command == "battery" && hasNumber) {
        unit.SetBattery(number);
    } else if (command == "rate" && hasNumber && number >= 0.0) {
        unit.SetReadingsPerSecond(number);
    } else {
        std::fprintf(stderr, "zantrel-unit-player: unknown command: %s\n", line.c_str());
    }
    return true;
}

// Reads commands from standard input until quit, end of input or a signal. After end of input
// the player goes on until a signal, so it can run in the background.
void CommandLoop(zantrel::SimulatedUnit& unit)
{
    bool inputOpen = true;
    std::string pending;
    while (!g_bSignalled) {
        if (!inputOpen) {
            // With no descriptors poll is a plain sleep. Polling standard input after its end
            // would report it ready at once each time, and the loop would spin.
            poll(nullptr, 0, kCommandPollMs);
            continue;
        }
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        // Zero is a timeout and a negative result may be an interruption by a signal; both lead
        // back to the check of g_bSignalled.
        if (poll(&input, 1, kCommandPollMs) <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            inputOpen = false;
            // The last line may lack its newline, so what is pending is run as a command; if
            // nothing is pending, RunCommand ignores it.
            if (!RunCommand(pending, unit)) {
                return;
            }
            continue;
        }
        pending.append(buffer, static_cast<std::size_t>(count));
        // One read may bring several commands or only part of one. Complete lines are run in order
        // and the remainder waits in pending for the next read.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!RunCommand(line, unit)) {
                return;
            }
        }
        if (pending.size() > kLongestCommandLine) {
            pending.clear();  // not a command line: forget it rather than grow without end
        }
    }
}

}  // namespace

// Sets the player up in a fixed order: options, signal handlers, log, terminal, observer, link and
// only then the printed path. CommandLoop runs until quit or a signal, after which the terminal is
// stopped, the link removed and the log closed.
int main(int argc, char** argv)
{
    zantrel::PlayerOptions options;
    std::string error;
    if (!zantrel::ParsePlayerOptions({argv + 1, argv + argc}, options, error)) {
        std::fprintf(stderr, "zantrel-unit-player: %s\n%s", error.c_str(),
                     zantrel::PlayerUsage().c_str());
        return kExitUsage;
    }
    if (options.bHelp) {
        std::fputs(zantrel::PlayerUsage().c_str(), stdout);
        return 0;
    }
    // Installed before the terminal and the link exist, so that a signal arriving later leads
    // through CommandLoop's return to the cleanup below.
    InstallSignalHandlers();

    std::FILE* log = nullptr;
    if (options.logPath) {
        log = std::fopen(options.logPath->c_str(), "a");
        if (log == nullptr) {
            std::fprintf(stderr, "zantrel-unit-player: cannot open %s: %s\n",
                         options.logPath->c_str(), std::strerror(errno));
            return kExitFailure;
        }
    }
    auto player = zantrel::PseudoTerminalUnit::Create(options.unit, error);
    if (player == nullptr) {
        std::fprintf(stderr, "zantrel-unit-player: %s\n", error.c_str());
        return kExitFailure;
    }
    // The observer holds the bare FILE pointer, so the log must stay open as long as payloads can
    // arrive; it is closed only after Stop. Flushing each line lets the log be followed while the
    // player runs.
    if (log != nullptr) {
        player->Unit().SetPayloadObserver([log](const std::vector<std::uint8_t>& payload) {
            std::fprintf(log, "%s\n", zantrel::FormatHexBytes(payload).c_str());
            std::fflush(log);
        });
    }
    if (options.linkPath && !MakeLink(*options.linkPath, player->PortPath())) {
        return kExitFailure;
    }
    // Printed once the link is in place, so whoever reads the path can already use the link. The
    // flush matters when standard output is a pipe, where the line would otherwise sit in the
    // buffer.
    std::printf("%s\n", player->PortPath().c_str());
    std::fflush(stdout);

    CommandLoop(player->Unit());

    player->Stop();
    // Reached only if MakeLink succeeded, since its failure has already ended main.
    if (options.linkPath) {
        unlink(options.linkPath->c_str());
    }
    if (log != nullptr) {
        std::fclose(log);
    }
    return 0;
}

// How one simulated unit looks and behaves: its identity, its stored parameter block, the
// readings it streams and the faults it shows. Built by tests in code, by the simulation
// file reader, or from defaults.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zantrel {

// The nine parameter bytes P0 … P8 a unit stores (the link has its own name for them; this
// layer sits below it).
using SimulatedBlock = std::array<std::uint8_t, 9>;

// P0 18th, P1 March 2008, P2 firmware 1.05, P3 cable loss 2.5 dB, P4 show dBm, P5/P6 910 MHz.
inline constexpr SimulatedBlock kDefaultSimulatedBlock = {0x12, 0x13, 0x25, 25, 0x01, 10, 5, 0, 0};
inline constexpr char kSimulatedDescription[] = "Corvane Power Meter";
inline constexpr char kSimulatedManufacturer[] = "Quenmark Electronics";
inline constexpr char kSimulatedManufacturerId[] = "QM";

enum class PowerWaveform { Steady, Sine, Steps, Noise, Alternate };

// The power the unit measures over time. Sine: level ± amplitude over one period. Steps: the
// level − amplitude for half a period, then level + amplitude. Noise: uniformly within
// level ± amplitude. Alternate: level − amplitude and level + amplitude by turns, one reading
// each, whatever the time. Steady: the level.
struct PowerSignal {
    PowerWaveform waveform = PowerWaveform::Sine;
    double levelDbm = 12.0;
    double amplitudeDb = 8.0;
    double periodSeconds = 10.0;
};

// Rubbish the unit puts on the line before each reading frame; a sound receiver still gets
// every reading. Garbage: bytes that never form an escape. MalformedEscapes: a frame cut by
// an invalid escape. OverlongFrames: a frame with a payload past 4096 bytes.
enum class StreamNoise { None, Garbage, MalformedEscapes, OverlongFrames };

struct SimulatedUnitConfig {
    std::string serialNumber;  // empty: "SIM0001", "SIM0002" … by position in the backend
    std::string description = kSimulatedDescription;
    // A maker's text containing "Quenmark", or calibration numbers such as "18 3 2008 1.05 1".
    std::string manufacturer = kSimulatedManufacturer;
    std::string manufacturerId = kSimulatedManufacturerId;
    SimulatedBlock block = kDefaultSimulatedBlock;

    double readingsPerSecond = 10.0;  // 0: only readings that are asked for
    PowerSignal power;
    double temperatureC = 25.0;
    double battery = 600.0;  // sent as battery / 4 in one byte
    // When set, every reading frame carries exactly this payload instead of the values above.
    std::optional<std::vector<std::uint8_t>> fixedReading;

    // Faults. Times count from the moment the unit is opened.
    bool ignoreWrites = false;  // parameter writes are neither stored nor acknowledged
    std::chrono::milliseconds replyDelay{0};
    std::optional<std::chrono::milliseconds> silentAfter;
    std::optional<std::chrono::milliseconds> unplugAfter;
    StreamNoise noise = StreamNoise::None;
};

}  // namespace zantrel

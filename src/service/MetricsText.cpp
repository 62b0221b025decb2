/*
 * Writes channel statuses and process figures as one text for a scrape. Two tables drive most of
 * it: Families() pairs each channel quantity with a function that reads it, and kProcessFamilies
 * pairs each process quantity with a pointer to a member. MetricsText walks both in table order
 * and leaves out samples without a value, so a new quantity of either kind is a new table row. The
 * unit info and the log write errors are written directly in MetricsText.
 */
#include "service/MetricsText.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>

#include "service/InstrumentIdentity.h"
#include "session/LogWriteErrors.h"

namespace {

struct Family {
    const char* name;
    const char* type;
    const char* help;
    // The channel's value, or none for no sample.
    std::function<std::optional<double>(const ChannelStatus&)> value;
};

// `field` picks the member of MeterReading, so the families that need a present reading share this
// one check for it.
std::optional<double> PresentValue(const ChannelStatus& channel, double MeterReading::*field)
{
    if (!channel.present) return std::nullopt;
    return (*channel.present).*field;
}

const std::vector<Family>& Families()
{
    // Built on the first call and kept for the life of the process. The order here is the order in
    // the output.
    static const std::vector<Family> families{
        {"zantrel_unit_connected", "gauge",
         "Whether the unit on the channel is connected and talking (1) or not (0).",
         [](const ChannelStatus& c) { return std::optional<double>(c.connected ? 1.0 : 0.0); }},
        {"zantrel_power_dbm", "gauge",
         "The unit's present power in dBm, with the channel's offsets and averaging.",
         [](const ChannelStatus& c) { return PresentValue(c, &MeterReading::powerDbm); }},
        {"zantrel_power_watts", "gauge", "The unit's present power in watts.",
         [](const ChannelStatus& c) { return PresentValue(c, &MeterReading::powerWatt); }},
        {"zantrel_temperature_celsius", "gauge", "The unit's present temperature in degrees Celsius.",
         [](const ChannelStatus& c) { return PresentValue(c, &MeterReading::temperatureC); }},
        {"zantrel_battery", "gauge", "The unit's present battery value, as MEAS:BATT? answers it.",
         [](const ChannelStatus& c) { return PresentValue(c, &MeterReading::battery); }},
        {"zantrel_frequency_hertz", "gauge", "The measurement frequency set in the unit, in hertz.",
         [](const ChannelStatus& c) {
             // Until the unit is loaded there is no sample, rather than a frequency it has not
             // told.
             return c.unit.loaded ? std::optional<double>(UnitFrequencyHertz(c.unit))
                                  : std::nullopt;
         }},
        {"zantrel_readings_total", "counter", "Readings the unit has sent since the server started.",
         [](const ChannelStatus& c) { return std::optional<double>(static_cast<double>(c.readings)); }},
        {"zantrel_last_reading_timestamp_seconds", "gauge",
         "When the unit's latest reading arrived, in seconds since the Unix epoch.",
         [](const ChannelStatus& c) -> std::optional<double> {
             // Depends on latestReadingTime alone, not on `present`, so this sample can stand
             // while the power samples are missing.
             if (!c.latestReadingTime) return std::nullopt;
             // To the millisecond, so the text is the time, not the double's noise below it.
             const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                 c.latestReadingTime->time_since_epoch());
             // Divided as a double to keep the fraction: 1500 ms gives 1.5, where integer division
             // would give 1.
             return static_cast<double>(milliseconds.count()) / 1000.0;
         }},
        {"zantrel_read_errors_total", "counter",
         "Frames from the unit refused since the server started: damaged, cut short, too long, "
         "or a reading too short to hold its values.",
         [](const ChannelStatus& c) {
             return std::optional<double>(static_cast<double>(c.refusedFrames));
         }},
        {"zantrel_limit_failures_total", "counter",
         "Readings of the channel's calculation block outside its limits since the server "
         "started (CALC:LIM:CLE clears only the count CALC:LIM:FCO? answers).",
         [](const ChannelStatus& c) {
             return std::optional<double>(static_cast<double>(c.limitFailuresSinceStart));
         }},
    };
    return families;
}

// The process families, under the names and with the help texts of Prometheus's client
// libraries, so dashboards and rules made for any exporter fit.
struct ProcessFamily {
    const char* name;
    const char* type;
    const char* help;
    // Names the member to read, not a value; an empty one drops the whole family, head included.
    std::optional<double> ProcessFigures::*figure;
};

constexpr ProcessFamily kProcessFamilies[] = {
    {"process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.",
     &ProcessFigures::cpuSeconds},
    {"process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
     &ProcessFigures::residentBytes},
    {"process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.",
     &ProcessFigures::virtualBytes},
    {"process_open_fds", "gauge", "Number of open file descriptors.", &ProcessFigures::openFds},
    {"process_max_fds", "gauge", "Maximum number of open file descriptors.",
     &ProcessFigures::maxFds},
    {"process_start_time_seconds", "gauge",
     "Start time of the process since unix epoch in seconds.",
     &ProcessFigures::startTimeSeconds},
};

std::string FamilyHead(const char* name, const char* type, const char* help)
{
    return std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

// Returned without braces, so that the unit info can add its own labels after these:
// channel="2",serial="123".
std::string ChannelLabels(const ChannelStatus& channel)
{
    return "channel=\"" + std::to_string(channel.channel) + "\",serial=\"" +
           PrometheusLabelValue(channel.unit.serial) + '"';
}

}  // namespace

// Works through the input once, so a backslash it adds is not escaped again: a"b becomes a\"b.
// UTF-8 text passes unharmed, since the bytes of its multi-byte characters never equal the three
// escaped ones.
std::string PrometheusLabelValue(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\\': escaped += "\\\\"; break;
            case '"': escaped += "\\\""; break;
            case '\n': escaped += "\\n"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string PrometheusNumber(double value)
{
    // Handled first because to_chars would write "nan" and "inf", not the spellings the format
    // uses.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    // Whole numbers as such ("910000000", not "9.1e+08"), as long as a double holds them.
    constexpr double kWholeExactly = 9007199254740992.0;  // 2^53
    // The bound also keeps the cast to long long in range; a whole number from 2^53 up goes to
    // to_chars instead.
    if (value == std::trunc(value) && std::fabs(value) < kWholeExactly)
        return std::to_string(static_cast<long long>(value));
    char text[32];
    // to_chars writes no terminating zero, so the string is cut at result.ptr. The shortest form
    // of a double fits well within the 32 characters.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string MetricsText(const std::vector<ChannelStatus>& channels)
{
    return MetricsText(channels, ReadProcessFigures());
}

// Families form the outer loop and channels the inner one because the format wants all samples of
// a family together under its head. A channel family keeps its HELP and TYPE lines even when no
// channel has a sample.
std::string MetricsText(const std::vector<ChannelStatus>& channels, const ProcessFigures& process)
{
    std::string text;
    text += "# HELP zantrel_unit_info The unit on each channel: model, firmware (as *IDN? gives "
            "it) and calibration date.\n# TYPE zantrel_unit_info gauge\n";
    for (const ChannelStatus& channel : channels) {
        // The sample is always 1; the information is in the labels. Before the unit is loaded they
        // hold firmware "0.00" and an empty calibration date.
        text += "zantrel_unit_info{" + ChannelLabels(channel) + ",model=\"" +
                PrometheusLabelValue(kInstrumentModel) + "\",firmware=\"" +
                PrometheusLabelValue(InstrumentFirmware(channel.unit)) +
                "\",calibration_date=\"" +
                PrometheusLabelValue(InstrumentCalibrationDate(channel.unit)) +
                "\"} 1\n";
    }
    for (const Family& family : Families()) {
        text += FamilyHead(family.name, family.type, family.help);
        for (const ChannelStatus& channel : channels) {
            // Tests whether there is a value, not what it is, so a 0 such as that of a
            // disconnected unit is still written.
            if (const std::optional<double> value = family.value(channel))
                text += std::string(family.name) + '{' + ChannelLabels(channel) + "} " +
                        PrometheusNumber(*value) + '\n';
        }
    }
    // The process's loggers, over all their files.
    text += FamilyHead("zantrel_log_write_errors_total", "counter",
                       "Writes to a log file that failed (a row, a header, the file opened "
                       "again) since the server started.");
    text += "zantrel_log_write_errors_total " +
            PrometheusNumber(static_cast<double>(LogWriteErrorsTotal())) + '\n';
    for (const ProcessFamily& family : kProcessFamilies) {
        // Reads as process.*(family.figure), since the plain dot binds tighter than the
        // pointer-to-member operator.
        const std::optional<double>& value = process.*family.figure;
        if (!value) continue;
        text += FamilyHead(family.name, family.type, family.help);
        text += std::string(family.name) + ' ' + PrometheusNumber(*value) + '\n';
    }
    return text;
}

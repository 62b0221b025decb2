#include "service/MetricsText.h"

#include <charconv>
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

std::optional<double> PresentValue(const ChannelStatus& channel, double MeterReading::*field)
{
    if (!channel.present) return std::nullopt;
    return (*channel.present).*field;
}

const std::vector<Family>& Families()
{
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
             return c.unit.loaded ? std::optional<double>(UnitFrequencyHertz(c.unit))
                                  : std::nullopt;
         }},
        {"zantrel_readings_total", "counter", "Readings the unit has sent since the server started.",
         [](const ChannelStatus& c) { return std::optional<double>(static_cast<double>(c.readings)); }},
        {"zantrel_limit_failures_total", "counter",
         "Readings of the channel's calculation block outside its limits since they were last "
         "cleared.",
         [](const ChannelStatus& c) {
             return std::optional<double>(static_cast<double>(c.functions.failures));
         }},
    };
    return families;
}

std::string ChannelLabels(const ChannelStatus& channel)
{
    return "channel=\"" + std::to_string(channel.channel) + "\",serial=\"" +
           PrometheusLabelValue(channel.unit.serial) + '"';
}

}  // namespace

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
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    // Whole numbers as such ("910000000", not "9.1e+08"), as long as a double holds them.
    constexpr double kWholeExactly = 9007199254740992.0;  // 2^53
    if (value == std::trunc(value) && std::fabs(value) < kWholeExactly)
        return std::to_string(static_cast<long long>(value));
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string MetricsText(const std::vector<ChannelStatus>& channels)
{
    std::string text;
    text += "# HELP zantrel_unit_info The unit on each channel: model, firmware (as *IDN? gives "
            "it) and calibration date.\n# TYPE zantrel_unit_info gauge\n";
    for (const ChannelStatus& channel : channels) {
        text += "zantrel_unit_info{" + ChannelLabels(channel) + ",model=\"" +
                PrometheusLabelValue(kInstrumentModel) + "\",firmware=\"" +
                PrometheusLabelValue(InstrumentFirmware(channel.unit)) +
                "\",calibration_date=\"" +
                PrometheusLabelValue(InstrumentCalibrationDate(channel.unit)) +
                "\"} 1\n";
    }
    for (const Family& family : Families()) {
        text += std::string("# HELP ") + family.name + ' ' + family.help + "\n# TYPE " +
                family.name + ' ' + family.type + '\n';
        for (const ChannelStatus& channel : channels) {
            if (const std::optional<double> value = family.value(channel))
                text += std::string(family.name) + '{' + ChannelLabels(channel) + "} " +
                        PrometheusNumber(*value) + '\n';
        }
    }
    // The process's loggers, over all their files.
    text += "# HELP zantrel_log_write_errors_total Writes to a log file that failed (a row, a "
            "header, the file opened again) since the server started.\n"
            "# TYPE zantrel_log_write_errors_total counter\n"
            "zantrel_log_write_errors_total " +
            PrometheusNumber(static_cast<double>(LogWriteErrorsTotal())) + '\n';
    return text;
}

// The meter's metrics in the Prometheus text exposition format (version 0.0.4): one family per
// quantity with its HELP and TYPE lines, one sample per channel labelled with the channel and
// the unit's serial number, then the process's failed log writes and the standard process_*
// families of the server's process.
// A channel without a present reading has no power, temperature or battery sample: a scrape
// never shows a stale value as if it were the unit's. Counters (_total) only rise while the
// process runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "service/ProcessFigures.h"
#include "session/MeterOperations.h"

inline constexpr char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// The exposition of every channel, in channel order within each family, of the process's
// failed log writes, and of the process.
std::string MetricsText(const std::vector<ChannelStatus>& channels, const ProcessFigures& process);
// The same with this process's figures as they are now.
std::string MetricsText(const std::vector<ChannelStatus>& channels);

// A label value as the format writes it between its quotes: backslash, double quote and line
// feed escaped, every other byte as it is.
std::string PrometheusLabelValue(std::string_view text);

// A sample value: the shortest text that reads back as the same double; NaN, +Inf, -Inf.
std::string PrometheusNumber(double value);

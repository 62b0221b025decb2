// The server's own process as monitoring takes it: CPU time, memory, file descriptors and the
// start time, read from Linux's /proc/self as Prometheus's client libraries read them for
// their standard process_* metrics. Over weeks unattended, these show a leak before it
// matters.
#pragma once

#include <optional>
#include <string_view>

// The process at one moment; a figure that could not be read is none.
struct ProcessFigures {
    std::optional<double> cpuSeconds;        // user and system CPU time
    std::optional<double> residentBytes;     // resident set size
    std::optional<double> virtualBytes;      // virtual memory size
    std::optional<double> openFds;           // open file descriptors
    std::optional<double> maxFds;            // their limit (the soft one)
    std::optional<double> startTimeSeconds;  // since the Unix epoch
};

// The fields of /proc/PID/stat the figures come from, as the kernel counts them.
struct ProcessStat {
    unsigned long long userTicks = 0;      // utime, clock ticks
    unsigned long long systemTicks = 0;    // stime, clock ticks
    unsigned long long startTicks = 0;     // starttime, clock ticks after boot
    unsigned long long virtualBytes = 0;   // vsize
    unsigned long long residentPages = 0;  // rss
};

// Reads the text of /proc/PID/stat; none when it is not one. The command name in parentheses
// may hold any character, parentheses and spaces too.
std::optional<ProcessStat> ParseProcessStat(std::string_view text);

// The boot time in seconds since the Unix epoch from the text of /proc/stat (its btime line);
// none without one.
std::optional<double> ParseBootTime(std::string_view text);

// This process's figures now.
ProcessFigures ReadProcessFigures();

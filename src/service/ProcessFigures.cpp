/*
 * Gathers the process's figures from /proc/self/stat, /proc/self/fd and the descriptor limit. The
 * parsers work on text alone and the file reading is kept apart from them, so they can be run on
 * any sample. Each source fails by itself: one that cannot be read leaves its own figures empty
 * and the others stand. Only the boot time is kept from one call to the next.
 */
#include "service/ProcessFigures.h"

#include <dirent.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Fields of /proc/PID/stat counted from 1 (man 5 proc); the text after the command name
// begins with field 3.
constexpr int kFirstFieldAfterName = 3;
constexpr int kUserTimeField = 14;
constexpr int kSystemTimeField = 15;
constexpr int kStartTimeField = 22;
constexpr int kVirtualSizeField = 23;
// Counted in pages, unlike field 23, which is in bytes.
constexpr int kResidentPagesField = 24;

// The whole text must be one decimal number: an empty text, "12a", "-1" and a value too large all
// give none.
std::optional<unsigned long long> Number(std::string_view text)
{
    unsigned long long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// The words are views into `text`, so they last only as long as it does. A run of separators
// yields no empty word.
std::vector<std::string_view> Words(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t begin = text.find_first_not_of(" \n", start);
        if (begin == std::string_view::npos) break;
        std::size_t end = text.find_first_of(" \n", begin);
        if (end == std::string_view::npos) end = text.size();
        words.push_back(text.substr(begin, end - begin));
        start = end;
    }
    return words;
}

// Reads to the end instead of asking for the size first, as files in /proc report a size of 0.
std::optional<std::string> FileText(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The process's open descriptors, without the one this count itself holds open.
std::optional<double> OpenDescriptors()
{
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return std::nullopt;
    double count = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(folder);
    // With 0, 1 and 2 open, the folder itself shows up as a fourth entry: 4 - 1 = 3.
    return count - 1;
}

double Seconds(const timespec& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// When the machine booted: /proc/stat's btime where it can be read (a sandbox may hide it),
// else the wall clock less the time since boot, in whole seconds as btime is.
std::optional<double> BootTime()
{
    if (const std::optional<std::string> stat = FileText("/proc/stat"))
        if (const std::optional<double> boot = ParseBootTime(*stat)) return boot;
    timespec now{};
    timespec sinceBoot{};
    // CLOCK_BOOTTIME also counts time spent suspended; CLOCK_MONOTONIC does not, and would put the
    // boot too late.
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0)
        return std::nullopt;
    // The cast drops the fraction: 1000.75 - 100.5 = 900.25 becomes 900.
    return static_cast<double>(static_cast<long long>(Seconds(now) - Seconds(sinceBoot)));
}

}  // namespace

std::optional<ProcessStat> ParseProcessStat(std::string_view text)
{
    // The last ')' ends the name, since no field after it holds one: in "7 (a) b) S 1" the name is
    // "a) b" and the fields begin with S. A text without '(' fails too, because npos is greater
    // than any position.
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string_view::npos || text.find('(') > nameEnd) return std::nullopt;
    const std::vector<std::string_view> fields = Words(text.substr(nameEnd + 1));
    const auto field = [&fields](int number) -> std::optional<unsigned long long> {
        // Field 14 is at index 14 - 3 = 11, so a text needs at least 22 words after the name to
        // reach field 24.
        const std::size_t index = static_cast<std::size_t>(number - kFirstFieldAfterName);
        if (index >= fields.size()) return std::nullopt;
        return Number(fields[index]);
    };
    const auto user = field(kUserTimeField);
    const auto system = field(kSystemTimeField);
    const auto start = field(kStartTimeField);
    const auto virtualSize = field(kVirtualSizeField);
    const auto resident = field(kResidentPagesField);
    // All or nothing: one missing or malformed field rejects the text, so the caller never gets a
    // partly filled ProcessStat.
    if (!user || !system || !start || !virtualSize || !resident) return std::nullopt;
    return ProcessStat{*user, *system, *start, *virtualSize, *resident};
}

std::optional<double> ParseBootTime(std::string_view text)
{
    constexpr std::string_view kKey = "btime ";
    for (std::size_t line = 0; line < text.size();) {
        std::size_t end = text.find('\n', line);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view row = text.substr(line, end - line);
        // The key counts only at the start of a row, and its trailing space keeps a longer word
        // from matching.
        if (row.substr(0, kKey.size()) == kKey) {
            const std::optional<unsigned long long> seconds = Number(row.substr(kKey.size()));
            if (!seconds) return std::nullopt;
            return static_cast<double>(*seconds);
        }
        // After a last row without a newline this lies past the end, which stops the loop.
        line = end + 1;
    }
    return std::nullopt;
}

ProcessFigures ReadProcessFigures()
{
    ProcessFigures figures;
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::optional<std::string> statText = FileText("/proc/self/stat");
    const std::optional<ProcessStat> stat =
        statText ? ParseProcessStat(*statText) : std::optional<ProcessStat>{};
    // sysconf gives -1 on failure; the test keeps that out of the division and the product below.
    if (stat && ticksPerSecond > 0 && pageSize > 0) {
        const auto ticks = static_cast<double>(ticksPerSecond);
        // At 100 ticks a second, 250 user and 50 system ticks make 3 seconds.
        figures.cpuSeconds = static_cast<double>(stat->userTicks + stat->systemTicks) / ticks;
        figures.residentBytes =
            static_cast<double>(stat->residentPages) * static_cast<double>(pageSize);
        figures.virtualBytes = static_cast<double>(stat->virtualBytes);
        // The process starts once: worked out once, so no scrape sees it move.
        static const std::optional<double> bootTime = BootTime();
        // At 100 ticks a second, 12345 start ticks put the start 123.45 seconds after boot. A
        // first reading that failed is kept too, and the start time then stays empty.
        if (bootTime) figures.startTimeSeconds = *bootTime + static_cast<double>(stat->startTicks) / ticks;
    }
    figures.openFds = OpenDescriptors();
    rlimit limit{};
    // An unlimited soft limit has no number to report, so the figure stays none.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        figures.maxFds = static_cast<double>(limit.rlim_cur);
    return figures;
}

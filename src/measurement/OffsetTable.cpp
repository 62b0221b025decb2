/*
 * Reads, checks and evaluates tables of offset over frequency. PointProblem holds the rules for a
 * single point and its predecessor; OffsetTableProblem applies them to a finished table and
 * ParseOffsetTableFile to each point as it is read. OffsetAt does no checking and depends on those
 * rules, above all on strictly increasing frequencies.
 */
#include "measurement/OffsetTable.h"

#include <cmath>
#include <sstream>

#include <algorithm>
#include <locale>

namespace {

constexpr char kHeader[] = "frequency_mhz,offset_db";

std::string Trimmed(const std::string& text)
{
    // The '\r' matters for files with CR LF ends, because getline removes only the '\n'.
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A whole field as a number in the C locale, or none.
std::optional<double> NumberOf(const std::string& field)
{
    const std::string text = Trimmed(field);
    if (text.empty()) return std::nullopt;
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    double value = 0.0;
    stream >> value;
    // Reaching the end of the text shows that the whole field was used: "3.5dB" stops at the 'd'
    // and is refused.
    if (stream.fail() || !stream.eof() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Why one point cannot follow `previous` in a table, or none.
std::optional<std::string> PointProblem(const OffsetPoint& point, const OffsetPoint* previous)
{
    // Must come first: every comparison with NaN is false, so the range tests below would let it
    // through.
    if (!std::isfinite(point.frequencyMHz) || !std::isfinite(point.offsetDb))
        return "not a number";
    if (point.frequencyMHz <= 0.0) return "frequencies must be above 0 MHz";
    if (std::fabs(point.offsetDb) > kLargestOffsetDb)
        return "offsets must lie within -100 to 100 dB";
    // Equal frequencies are refused too, as they would make OffsetAt divide by zero.
    if (previous != nullptr && point.frequencyMHz <= previous->frequencyMHz)
        return "frequencies must increase";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> OffsetTableProblem(const OffsetTable& table)
{
    if (table.empty()) return "a table needs at least 1 point";
    if (table.size() > kMostOffsetPoints) return "a table holds at most 80 points";
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (std::optional<std::string> problem = PointProblem(table[i], i ? &table[i - 1] : nullptr))
            return problem;
    }
    return std::nullopt;
}

double OffsetAt(const OffsetTable& table, double frequencyMHz)
{
    if (table.empty()) return 0.0;
    // These two tests also settle a table of one point. A frequency that passes both lies strictly
    // between the ends, so the search below starts at a valid index and stops at the last point at
    // the latest.
    if (frequencyMHz <= table.front().frequencyMHz) return table.front().offsetDb;
    if (frequencyMHz >= table.back().frequencyMHz) return table.back().offsetDb;
    std::size_t above = 1;
    while (table[above].frequencyMHz < frequencyMHz) ++above;
    const OffsetPoint& low = table[above - 1];
    const OffsetPoint& high = table[above];
    // With points (100, 1.0) and (200, 3.0), 150 MHz gives a share of 0.5 and an offset of 2.0 dB.
    const double share = (frequencyMHz - low.frequencyMHz) / (high.frequencyMHz - low.frequencyMHz);
    return low.offsetDb + share * (high.offsetDb - low.offsetDb);
}

OffsetTableFile ParseOffsetTableFile(const std::string& text)
{
    OffsetTableFile file;
    // Drops the points read so far, so a refused file never hands back part of a table.
    const auto refuse = [&file](int line, const std::string& why) {
        file.table.clear();
        file.problem = "line " + std::to_string(line) + ": " + why;
        return file;
    };
    std::istringstream lines(text);
    std::string raw;
    int number = 0;
    bool headerSeen = false;
    while (std::getline(lines, raw)) {
        // Counted before blank lines and comments are skipped, so that messages give the line
        // number an editor shows.
        ++number;
        const std::string line = Trimmed(raw);
        if (line.empty() || line.front() == '#') continue;
        if (!headerSeen) {
            // Only the ends of the line are trimmed, so a space after the comma makes the header
            // wrong.
            if (line != kHeader) return refuse(number, "the header must be frequency_mhz,offset_db");
            headerSeen = true;
            continue;
        }
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos || line.find(',', comma + 1) != std::string::npos)
            return refuse(number, "a point is a frequency and an offset");
        const std::optional<double> frequency = NumberOf(line.substr(0, comma));
        const std::optional<double> offset = NumberOf(line.substr(comma + 1));
        if (!frequency || !offset) return refuse(number, "not a number");
        const OffsetPoint point{*frequency, *offset};
        // The last accepted point is the predecessor, whatever comments or blank lines stand
        // between.
        if (std::optional<std::string> problem =
                PointProblem(point, file.table.empty() ? nullptr : &file.table.back()))
            return refuse(number, *problem);
        // Tested before the point is added, so the 80th is taken and the 81st is refused at its
        // own line.
        if (file.table.size() == kMostOffsetPoints) return refuse(number, "a table holds at most 80 points");
        file.table.push_back(point);
    }
    if (!headerSeen) return refuse(std::max(number, 1), "the header must be frequency_mhz,offset_db");
    if (file.table.empty()) return refuse(number, "a table needs at least 1 point");
    return file;
}

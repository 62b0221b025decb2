/*
 * Makes log file names from a path pattern and a start time, and recognises such names again in a
 * list of file names. The path is split once into folder, stem and extension; naming and matching
 * both build on these parts, so a change to the name's form must be made in both. Retention and
 * compression share one grouping of the matched files by start, which leaves out the file being
 * written. Nothing here touches the disk: the results are only names for the caller to act on.
 */
#include "measurement/LogFileNames.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>

#include "measurement/TextFormat.h"

namespace {

constexpr char kCompressedSuffix[] = ".gz";
// "YYYY-MM-DDTHHMMSSZ": where each character of a stamp must be a digit ('9') or itself.
constexpr char kStampShape[] = "9999-99-99T999999Z";
constexpr std::size_t kStampLength = sizeof kStampShape - 1;

bool HasStampShape(const std::string& text)
{
    // The length must be checked first, because the loop indexes the text by the shape's
    // positions.
    if (text.size() != kStampLength) return false;
    for (std::size_t i = 0; i < kStampLength; ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        // Only the shape is tested, not the calendar, so a month of 99 passes.
        if (kStampShape[i] == '9' ? !digit : text[i] != kStampShape[i]) return false;
    }
    return true;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Files of the pattern by the time they started, each with every name it has (plain and
// compressed); `current` left out.
std::map<std::pair<std::string, int>, std::vector<PatternFile>> FilesOfPattern(
    const LogFilePattern& pattern, const std::vector<std::string>& names, const std::string& current)
{
    // The map's order is the order of age: stamps have a fixed width with the largest unit first,
    // so comparing them as text compares times. The sequence is compared as a number, which puts
    // 10 after 2.
    std::map<std::pair<std::string, int>, std::vector<PatternFile>> files;
    const std::optional<PatternFile> currentFile = MatchLogFileName(pattern, current);
    for (const std::string& name : names) {
        const std::optional<PatternFile> file = MatchLogFileName(pattern, name);
        // The comparison is by stamp and sequence, not by name, so a compressed version of the
        // current file is left out as well.
        if (!file || (currentFile && file->SameFile(*currentFile))) continue;
        files[{file->stamp, file->sequence}].push_back(*file);
    }
    return files;
}

}  // namespace

LogFilePattern SplitLogPattern(const std::string& path)
{
    LogFilePattern pattern;
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    pattern.folder = path.substr(0, nameStart);
    const std::string name = path.substr(nameStart);
    const std::size_t dot = name.rfind('.');
    // A dot at the start or the end of the name does not begin an extension: "data/power.csv"
    // splits into "data/", "power" and ".csv", while ".power" is all stem.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        pattern.stem = name;
    } else {
        pattern.stem = name.substr(0, dot);
        pattern.extension = name.substr(dot);
    }
    return pattern;
}

std::string LogFileNameFor(const LogFilePattern& pattern,
                           std::chrono::system_clock::time_point start, int sequence)
{
    using namespace std::chrono;
    const std::time_t seconds =
        static_cast<std::time_t>(floor<std::chrono::seconds>(start.time_since_epoch()).count());
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::string name = pattern.folder + pattern.stem +
                       FormatText("-%04d-%02d-%02dT%02d%02d%02dZ", utc.tm_year + 1900,
                                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    // The stamp only resolves whole seconds, so files started within the same second need
    // different sequence numbers. Sequence 2 adds "-2", while 1 adds nothing.
    if (sequence > 1) name += '-' + std::to_string(sequence);
    return name + pattern.extension;
}

bool PatternFile::SameFile(const PatternFile& other) const
{
    return stamp == other.stamp && sequence == other.sequence;
}

std::optional<PatternFile> MatchLogFileName(const LogFilePattern& pattern, const std::string& name)
{
    PatternFile file;
    file.name = name;
    std::string rest = name;
    if (EndsWith(rest, kCompressedSuffix)) {
        file.compressed = true;
        // sizeof counts the terminating zero too, hence the 1 taken off: three characters are cut.
        rest.resize(rest.size() - (sizeof kCompressedSuffix - 1));
    }
    const std::string prefix = pattern.stem + '-';
    // The folder is not part of the comparison, so names must be given without it, although
    // LogFileNameFor returns them with it.
    if (rest.compare(0, prefix.size(), prefix) != 0 || !EndsWith(rest, pattern.extension))
        return std::nullopt;
    rest = rest.substr(prefix.size(), rest.size() - prefix.size() - pattern.extension.size());
    if (rest.size() < kStampLength) return std::nullopt;
    file.stamp = rest.substr(0, kStampLength);
    if (!HasStampShape(file.stamp)) return std::nullopt;
    const std::string sequence = rest.substr(kStampLength);
    if (!sequence.empty()) {
        // "-2" up to "-99999": a number of our own making, without a leading zero.
        constexpr std::size_t kLongestSequence = 6;
        // The length limit leaves at most five digits, so std::stoi below cannot overflow, and the
        // digit test means it cannot fail to find a number.
        if (sequence.size() < 2 || sequence.size() > kLongestSequence || sequence[0] != '-' ||
            sequence[1] == '0' ||
            !std::all_of(sequence.begin() + 1, sequence.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
            return std::nullopt;
        file.sequence = std::stoi(sequence.substr(1));
        // This refuses "-1", which LogFileNameFor never writes, so that each start and sequence
        // has a single spelling.
        if (file.sequence < 2) return std::nullopt;
    }
    return file;
}

std::vector<std::string> LogFilesBeyondNewest(const LogFilePattern& pattern,
                                              const std::vector<std::string>& names, int keep,
                                              const std::string& current)
{
    const auto files = FilesOfPattern(pattern, names, current);
    // The file being written is the newest of all, and one of those kept.
    const bool currentIsOne = MatchLogFileName(pattern, current).has_value();
    // With keep = 5 and a matching current file, four others stay. With keep = 0 the difference
    // would be -1, and max stops it from turning into a huge unsigned count.
    const std::size_t kept = static_cast<std::size_t>(std::max(0, keep - (currentIsOne ? 1 : 0)));
    std::vector<std::string> beyond;
    if (files.size() <= kept) return beyond;
    std::size_t toDelete = files.size() - kept;
    for (const auto& [start, versions] : files) {  // oldest first
        if (toDelete == 0) break;
        // A start counts once however many versions it has, and its plain and compressed files are
        // listed together.
        for (const PatternFile& version : versions) beyond.push_back(version.name);
        --toDelete;
    }
    return beyond;
}

std::vector<std::string> UncompressedLogFiles(const LogFilePattern& pattern,
                                              const std::vector<std::string>& names,
                                              const std::string& current)
{
    std::vector<std::string> plain;
    // A plain file is listed even when a compressed version of the same start exists; the file
    // being written is not listed.
    for (const auto& [start, versions] : FilesOfPattern(pattern, names, current))
        for (const PatternFile& version : versions)
            if (!version.compressed) plain.push_back(version.name);
    return plain;
}

// The names of a rotating log's files, and which of them a rotation compresses or deletes.
#include <gtest/gtest.h>

#include <algorithm>

#include "measurement/LogFileNames.h"

using namespace std::chrono;

namespace {

// 2026-12-16 00:00:00 UTC.
const system_clock::time_point kMidnight = system_clock::time_point{} + seconds(1797379200);

}  // namespace

TEST(LogFileNames, PatternAndNames)
{
    struct Case {
        std::string given;
        std::string folder, stem, extension;
        std::string firstName;  // of a file starting at 2026-12-16 00:00:00.750 UTC
    };
    // The extension starts at the last dot of the file name, so "run.2.txt" keeps "run.2" as its
    // stem and the dot in "logs.d/" does not count. A dot at the very start or end of the name
    // begins no extension. The start time goes between stem and extension, without colons and with
    // its fraction of a second cut off.
    const Case cases[] = {
        {"readings.csv", "", "readings", ".csv", "readings-2026-12-16T000000Z.csv"},
        {"/var/log/zantrel-serve-all/readings.csv", "/var/log/zantrel-serve-all/", "readings", ".csv",
         "/var/log/zantrel-serve-all/readings-2026-12-16T000000Z.csv"},
        {"logs/bench", "logs/", "bench", "", "logs/bench-2026-12-16T000000Z"},
        {"logs.d/run.2.txt", "logs.d/", "run.2", ".txt", "logs.d/run.2-2026-12-16T000000Z.txt"},
        {".log", "", ".log", "", ".log-2026-12-16T000000Z"},
        {"trailing.", "", "trailing.", "", "trailing.-2026-12-16T000000Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const LogFilePattern pattern = SplitLogPattern(c.given);
        EXPECT_EQ(pattern.folder, c.folder);
        EXPECT_EQ(pattern.stem, c.stem);
        EXPECT_EQ(pattern.extension, c.extension);
        EXPECT_EQ(LogFileNameFor(pattern, kMidnight + milliseconds(750)), c.firstName);
    }
    const LogFilePattern pattern = SplitLogPattern("readings.csv");
    // One second earlier falls on the previous UTC day, in the date as well as the time.
    EXPECT_EQ(LogFileNameFor(pattern, kMidnight - seconds(1)), "readings-2026-12-15T235959Z.csv");
    // A sequence number follows the stamp. Without one given, as in the calls above, the name has
    // no number.
    EXPECT_EQ(LogFileNameFor(pattern, kMidnight + hours(13) + minutes(2) + seconds(3), 2),
              "readings-2026-12-16T130203Z-2.csv");
}

TEST(LogFileNames, WhichNamesBelongToThePattern)
{
    // The pattern has a folder but the names below have none: matching is against bare names, as a
    // folder listing gives them.
    const LogFilePattern pattern = SplitLogPattern("logs/readings.csv");
    struct Case {
        std::string name;
        bool belongs;
        // The defaults describe a plain first file, so a refused row needs no more than its name,
        // and an unnumbered name counts as sequence 1.
        std::string stamp = {};
        int sequence = 1;
        bool compressed = false;
    };
    // Each log has one spelling: "-1" is refused because the first file carries no number, and
    // "-02" because of its leading zero. The stamp must fit digit for digit, so five time digits
    // or a space for the T fail. "readings-extra" shows that beginning with the stem is not
    // enough.
    const Case cases[] = {
        {"readings-2026-12-16T000000Z.csv", true, "2026-12-16T000000Z"},
        {"readings-2026-12-16T000000Z.csv.gz", true, "2026-12-16T000000Z", 1, true},
        {"readings-2026-12-16T000000Z-2.csv", true, "2026-12-16T000000Z", 2},
        {"readings-2026-12-16T000000Z-17.csv.gz", true, "2026-12-16T000000Z", 17, true},
        {"readings.csv", false},
        {"readings-2026-12-16T000000Z.csv.gz.part", false},
        {"readings-2026-12-16T000000Z.txt", false},
        {"readings-2026-12-16T00000Z.csv", false},
        {"readings-2026-12-16 000000Z.csv", false},
        {"readings-2026-12-16T000000Z-1.csv", false},
        {"readings-2026-12-16T000000Z-02.csv", false},
        {"readings-2026-12-16T000000Z-x.csv", false},
        {"other-2026-12-16T000000Z.csv", false},
        {"readings-extra-2026-12-16T000000Z.csv", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PatternFile> file = MatchLogFileName(pattern, c.name);
        ASSERT_EQ(file.has_value(), c.belongs);
        // A correctly refused name ends here, as there is no match to look into.
        if (!file) continue;
        EXPECT_EQ(file->stamp, c.stamp);
        EXPECT_EQ(file->sequence, c.sequence);
        EXPECT_EQ(file->compressed, c.compressed);
    }
}

TEST(LogFileNames, NewestKeptAndClosedOnesToCompress)
{
    const LogFilePattern pattern = SplitLogPattern("readings.csv");
    // Listed as a folder lists them: in no order, with other files among them.
    const std::vector<std::string> names = {
        "readings-2026-12-17T000000Z.csv",     ".", "..", "notes.txt",
        "readings-2026-12-15T000000Z.csv.gz",  "readings-2026-12-16T000000Z-2.csv",
        "readings-2026-12-16T000000Z.csv.gz",  "readings.csv",
        "readings-2026-12-16T000000Z.csv",  // compressed before, then stopped before its removal
        "readings-2026-12-14T000000Z.csv.gz.part", "other-2026-12-01T000000Z.csv",
    };
    // Five of these names belong to the pattern but they make four logs, newest first: the 17th,
    // the 16th with -2, the 16th and the 15th. Keeping two therefore gives up the 16th in both its
    // forms and the 15th, three names in all.
    const std::string current = "readings-2026-12-17T000000Z.csv";

    // Sorts both sides of a comparison, so the test does not depend on the order in which files to
    // delete are returned.
    const auto sorted = [](std::vector<std::string> list) {
        std::sort(list.begin(), list.end());
        return list;
    };
    // The current file is one of those kept; a file counts once in both its forms.
    EXPECT_EQ(sorted(LogFilesBeyondNewest(pattern, names, 2, current)),
              sorted({"readings-2026-12-15T000000Z.csv.gz", "readings-2026-12-16T000000Z.csv.gz",
                      "readings-2026-12-16T000000Z.csv"}));
    // With three kept, the log of the 16th stays in both forms and only the 15th goes; with four
    // kept, nothing does.
    EXPECT_EQ(LogFilesBeyondNewest(pattern, names, 3, current),
              std::vector<std::string>{"readings-2026-12-15T000000Z.csv.gz"});
    EXPECT_TRUE(LogFilesBeyondNewest(pattern, names, 4, current).empty());
    // The file being written is never deleted, even when its name is older than the others
    // (the clock was set back).
    const std::vector<std::string> one =
        LogFilesBeyondNewest(pattern, names, 1, "readings-2026-12-15T000000Z.csv.gz");
    // The current file takes the single place although it is the oldest, so the four names of the
    // other three logs are all listed.
    EXPECT_EQ(one.size(), 4u);
    EXPECT_EQ(std::count(one.begin(), one.end(), "readings-2026-12-15T000000Z.csv.gz"), 0);

    // Compared without sorting, so the order counts here: by stamp, then by sequence. Plain text
    // order would put "-2.csv" before ".csv". The 16th is listed although its .gz exists, and the
    // current file is left out.
    EXPECT_EQ(UncompressedLogFiles(pattern, names, current),
              (std::vector<std::string>{"readings-2026-12-16T000000Z.csv",
                                        "readings-2026-12-16T000000Z-2.csv"}));
}

// The server's own process as the process_* metrics tell it: /proc's texts read as the kernel
// writes them, and the figures of the running test itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "service/ProcessFigures.h"

TEST(ProcessStat, FieldsAfterTheCommandName)
{
    // 52 fields as Linux 6 writes them; utime 1234, stime 56, starttime 98765, vsize, rss.
    const std::string tail =
        " S 1 1234 1234 0 -1 4194560 4075 0 0 0 1234 56 0 0 20 0 3 0 98765 519483392 5014 "
        "18446744073709551615 1 1 0 0 0 0 0 4096 0 0 0 17 1 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    struct Case {
        const char* name;
        std::string text;
        bool read;
    };
    const Case cases[] = {
        {"plain", "1234 (zantrel-probe)" + tail, true},
        {"a name with parentheses and spaces", "1234 (a) (b c))" + tail, true},
        {"a name cut short", "1234 (zantrel-pr", false},
        {"fields missing", "1234 (zantrel-probe) S 1 1234 1234 0 -1 4194560 4075 0 0 0 1234 56\n",
         false},
        {"a field that is no number", "1234 (zantrel-probe)" +
                                          std::string(tail).replace(tail.find("98765"), 5, "9876x"),
         false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        const std::optional<ProcessStat> stat = ParseProcessStat(c.text);
        ASSERT_EQ(stat.has_value(), c.read) << c.name;
        if (!stat) continue;
        EXPECT_EQ(stat->userTicks, 1234u) << c.name;
        EXPECT_EQ(stat->systemTicks, 56u) << c.name;
        EXPECT_EQ(stat->startTicks, 98765u) << c.name;
        EXPECT_EQ(stat->virtualBytes, 519483392u) << c.name;
        EXPECT_EQ(stat->residentPages, 5014u) << c.name;
    }
}

TEST(ProcessStat, BootTimeFromItsLine)
{
    EXPECT_EQ(ParseBootTime("cpu  1 2 3\nintr 5\nctxt 9\nbtime 1797453000\nprocesses 77\n"),
              1797453000.0);
    EXPECT_EQ(ParseBootTime("cpu  1 2 3\nprocesses 77\n"), std::nullopt);
    EXPECT_EQ(ParseBootTime("btime soon\n"), std::nullopt);
}

TEST(ProcessFigures, OfThisProcess)
{
    const ProcessFigures before = ReadProcessFigures();
    ASSERT_TRUE(before.cpuSeconds && before.residentBytes && before.virtualBytes &&
                before.openFds && before.maxFds && before.startTimeSeconds);
    EXPECT_GE(*before.cpuSeconds, 0.0);
    EXPECT_GT(*before.residentBytes, 1e6);
    EXPECT_GE(*before.virtualBytes, *before.residentBytes);
    EXPECT_LE(*before.openFds, *before.maxFds);
    // The test began moments ago, and its start stays put from scrape to scrape.
    const double now = std::chrono::duration<double>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LE(*before.startTimeSeconds, now + 1.0);
    EXPECT_GT(*before.startTimeSeconds, now - 600.0);
    EXPECT_EQ(ReadProcessFigures().startTimeSeconds, before.startTimeSeconds);

    // One descriptor more is one more in the count, and none once it is closed.
    const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(ReadProcessFigures().openFds, *before.openFds + 1);
    ::close(descriptor);
    EXPECT_EQ(ReadProcessFigures().openFds, before.openFds);
}

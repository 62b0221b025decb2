// The command lines of the server and the logger.
#include <gtest/gtest.h>

#include "service/ServiceOptions.h"

TEST(ServiceOptions, CommandLines)
{
    struct Case {
        QStringList arguments;  // after "zantrel-probe"
        int exitCode;           // -1: runs
        bool serve;
        QString listen;  // address:port when it runs
        QString log;
        int periodMs;
        bool csv;
        bool all = false;
    };
    const Case cases[] = {
        {{"serve"}, -1, true, "127.0.0.1:5025", "", 0, false},
        {{"serve", "--serial", "QM7", "--listen", "0.0.0.0:0"},
         -1,
         true,
         "0.0.0.0:0",
         "",
         0,
         false},
        {{"serve", "--listen", "[::1]:5025", "--log", "/tmp/a.csv", "--every", "0.5", "--csv"},
         -1,
         true,
         "::1:5025",
         "/tmp/a.csv",
         500,
         true},
        {{"serve", "--listen", "localhost:6000"}, -1, true, "127.0.0.1:6000", "", 0, false},
        {{"log", "--every", "2", "run.txt"}, -1, false, "127.0.0.1:5025", "run.txt", 2000, false},
        {{"serve", "--help"}, 0, true, "", "", 0, false},
        {{"serve", "--listen", "nowhere"}, 2, true, "", "", 0, false},
        {{"serve", "--listen", "127.0.0.1:70000"}, 2, true, "", "", 0, false},
        {{"serve", "--log", "a.csv"}, 2, true, "", "", 0, false},
        {{"serve", "--every", "1"}, 2, true, "", "", 0, false},
        {{"serve", "--csv"}, 2, true, "", "", 0, false},
        {{"log", "--every", "0.01", "run.txt"}, 2, false, "", "", 0, false},
        {{"log", "--every", "1"}, 2, false, "", "", 0, false},
        {{"log", "--every", "x", "run.txt"}, 2, false, "", "", 0, false},
        {{"serve", "--colour"}, 2, true, "", "", 0, false},
        {{"serve", "--all"}, -1, true, "127.0.0.1:5025", "", 0, false, true},
        {{"serve", "--all", "--log", "all.csv", "--every", "1", "--csv"},
         -1,
         true,
         "127.0.0.1:5025",
         "all.csv",
         1000,
         true,
         true},
        {{"log", "--all", "--csv", "--every", "0.5", "all.csv"},
         -1,
         false,
         "127.0.0.1:5025",
         "all.csv",
         500,
         true,
         true},
        // Every unit, or one of them; several units side by side only as CSV.
        {{"serve", "--all", "--serial", "QM7"}, 2, true, "", "", 0, false},
        {{"log", "--all", "--every", "1", "all.txt"}, 2, false, "", "", 0, false},
        {{"serve", "--all", "--log", "all.txt", "--every", "1"}, 2, true, "", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ParsedService parsed =
            ParseServiceCommandLine(QStringList{"zantrel-probe"} + c.arguments);
        EXPECT_EQ(parsed.run, c.exitCode < 0);
        if (!parsed.run) {
            EXPECT_EQ(parsed.exitCode, c.exitCode);
            EXPECT_EQ(parsed.errors.isEmpty(), c.exitCode == 0);
            continue;
        }
        const ServiceOptions& options = parsed.options;
        EXPECT_EQ(options.serve, c.serve);
        EXPECT_EQ(options.address.toString() + ':' + QString::number(options.port), c.listen);
        EXPECT_EQ(options.logPath, c.log);
        EXPECT_EQ(options.periodMs, c.periodMs);
        EXPECT_EQ(options.csv, c.csv);
        EXPECT_EQ(options.all, c.all);
    }
}

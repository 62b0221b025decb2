// The command lines of the server and the logger.
#include <gtest/gtest.h>

#include "service/ServiceOptions.h"

// Feeds argument lists, program name first, to ParseServiceCommandLine and compares the
// ParsedService it returns with table rows. A row's exit code decides the path: a negative one
// means the command must run and its options are compared, while 0 or 2 means it must stop with
// that code. The first test covers the general options, the second log rotation, and the third
// passes the parsed options on to ServesVxi11 and AdvertisesUnits. Every case parses afresh, so no
// case depends on an earlier one.
TEST(ServiceOptions, CommandLines)
{
    // The fields after exitCode are compared only for rows that run. In a row that stops they are
    // filler, needed only to reach the later positions of the initializer.
    struct Case {
        QStringList arguments;  // after "zantrel-probe"
        int exitCode;           // -1: runs
        bool serve;
        QString listen;  // address:port when it runs
        QString log;
        // The command line gives seconds and the options hold milliseconds: "--every 0.5" is
        // expected as 500. Rows without a log expect 0.
        int periodMs;
        bool csv;
        // The default lets rows that do not use --all leave out the last value.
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
        // EXPECT rather than ASSERT, so a row that goes wrong does not keep the rest of the table
        // from being checked.
        EXPECT_EQ(parsed.run, c.exitCode < 0);
        if (!parsed.run) {
            EXPECT_EQ(parsed.exitCode, c.exitCode);
            // Holds in both directions: help, with exit code 0, must leave the errors empty, and a
            // usage error, with 2, must say something.
            EXPECT_EQ(parsed.errors.isEmpty(), c.exitCode == 0);
            continue;
        }
        const ServiceOptions& options = parsed.options;
        EXPECT_EQ(options.serve, c.serve);
        // QHostAddress prints an IPv6 address without brackets, so "[::1]:5025" on the command
        // line is compared as "::1:5025".
        EXPECT_EQ(options.address.toString() + ':' + QString::number(options.port), c.listen);
        EXPECT_EQ(options.logPath, c.log);
        EXPECT_EQ(options.periodMs, c.periodMs);
        EXPECT_EQ(options.csv, c.csv);
        EXPECT_EQ(options.all, c.all);
    }
}

TEST(ServiceOptions, LogRotation)
{
    // Rows that stop leave out rotation; its default is never compared, as the loop moves on
    // before that.
    struct Case {
        QStringList arguments;  // after "zantrel-probe log --every 1 --csv" (or serve ... --log)
        int exitCode;           // -1: runs
        LogRotation rotation = {};
    };
    // A daily rotation may carry a size limit as well; 0 bytes stands for none given, as 0 does
    // for keep.
    const auto daily = [](std::uint64_t bytes = 0, int keep = 0, bool compress = false) {
        return LogRotation{true, bytes, keep, compress};
    };
    const auto bySize = [](std::uint64_t bytes, int keep = 0, bool compress = false) {
        return LogRotation{false, bytes, keep, compress};
    };
    // Suffixes are powers of 1024: 500K is 500 << 10 = 512000 bytes and 10M is 10 << 20 =
    // 10485760. One daily and one size may be combined, but two of the same kind are refused, and
    // so are --keep and --compress without --rotate.
    const Case cases[] = {
        {{}, -1, LogRotation{}},
        {{"--rotate", "daily"}, -1, daily()},
        {{"--rotate", "DAILY"}, -1, daily()},
        {{"--rotate", "10M"}, -1, bySize(10u << 20)},
        {{"--rotate", "500K", "--keep", "7", "--compress"}, -1, bySize(500u << 10, 7, true)},
        {{"--rotate", "daily", "--rotate", "1G", "--keep", "30"}, -1, daily(1u << 30, 30)},
        {{"--rotate", "1K"}, -1, bySize(1024)},
        // What is wrong is a usage error.
        {{"--rotate", "weekly"}, 2},
        {{"--rotate", "10"}, 2},
        {{"--rotate", "1023"}, 2},
        {{"--rotate", "10MB"}, 2},
        {{"--rotate", "2T"}, 2},
        {{"--rotate", "daily", "--rotate", "daily"}, 2},
        {{"--rotate", "1M", "--rotate", "2M"}, 2},
        {{"--rotate", "1M", "--keep", "0"}, 2},
        {{"--rotate", "1M", "--keep", "-3"}, 2},
        {{"--rotate", "1M", "--keep", "many"}, 2},
        {{"--rotate", "1M", "--keep", "100001"}, 2},
        {{"--keep", "3"}, 2},
        {{"--compress"}, 2},
        {{"--rotate"}, 2},
    };
    // Each row must give the same result under both commands.
    for (const bool serve : {false, true}) {
        for (const Case& c : cases) {
            // The base command is complete without the row's arguments, as the empty first row
            // shows, so a refusal comes from what the row appends. For log, the options follow the
            // file name.
            const QStringList arguments =
                (serve ? QStringList{"zantrel-probe", "serve", "--log", "r.csv", "--every", "1", "--csv"}
                       : QStringList{"zantrel-probe", "log", "--every", "1", "--csv", "r.csv"}) +
                c.arguments;
            SCOPED_TRACE(arguments.join(' ').toStdString());
            const ParsedService parsed = ParseServiceCommandLine(arguments);
            // ASSERT ends the whole test at the first mismatch, so the remaining rows and the
            // checks after the loops do not run.
            ASSERT_EQ(parsed.run, c.exitCode < 0);
            if (!parsed.run) {
                EXPECT_EQ(parsed.exitCode, c.exitCode);
                // The message has to mention an option, whichever it is; the exact wording is left
                // open here.
                EXPECT_TRUE(parsed.errors.contains("--")) << parsed.errors.toStdString();
                continue;
            }
            const LogRotation& rotation = parsed.options.rotation;
            EXPECT_EQ(rotation.daily, c.rotation.daily);
            EXPECT_EQ(rotation.maxBytes, c.rotation.maxBytes);
            EXPECT_EQ(rotation.keep, c.rotation.keep);
            EXPECT_EQ(rotation.compress, c.rotation.compress);
        }
    }
    // Without a log there is nothing to rotate.
    for (const QStringList& arguments :
         {QStringList{"zantrel-probe", "serve", "--rotate", "daily"},
          QStringList{"zantrel-probe", "serve", "--keep", "3"},
          QStringList{"zantrel-probe", "serve", "--compress"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ParsedService parsed = ParseServiceCommandLine(arguments);
        EXPECT_FALSE(parsed.run);
        EXPECT_EQ(parsed.exitCode, 2);
        // The option under test is at index 2 of each list. mid(2) takes off its dashes and the
        // literal puts them back, so "--keep" expects a message that starts with "--keep goes with
        // a log file."
        EXPECT_TRUE(parsed.errors.startsWith(QStringLiteral("--") + arguments[2].mid(2) +
                                             " goes with a log file."))
            << parsed.errors.toStdString();
    }
    // The options are documented in the help.
    const QString help = ParseServiceCommandLine({"zantrel-probe", "log", "--help"}).output;
    // The placeholders are part of the match, so rewording <daily|SIZE> or <N> in the help means
    // changing this list too.
    for (const char* option : {"--rotate <daily|SIZE>", "--keep <N>", "--compress"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
}

// VXI-11 and DNS-SD come with an address beyond loopback, or when asked for; never for the
// logger alone.
TEST(ServiceOptions, LanServicesFollowTheAddress)
{
    const struct {
        QStringList arguments;
        bool vxi11;
        bool advertises;
    } cases[] = {
        {{"serve"}, false, false},
        {{"serve", "--vxi11"}, true, false},
        {{"serve", "--advertise"}, false, true},
        {{"serve", "--listen", "192.0.2.7:5025"}, true, true},
        {{"serve", "--listen", "[::1]:5025", "--vxi11", "--advertise"}, true, true},
        {{"log", "--every", "1", "run.txt"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ParsedService parsed = ParseServiceCommandLine(QStringList{"zantrel-probe"} + c.arguments);
        // The two functions below work on the parsed options, which count only for a command line
        // that was accepted.
        ASSERT_TRUE(parsed.run);
        EXPECT_EQ(ServesVxi11(parsed.options), c.vxi11);
        EXPECT_EQ(AdvertisesUnits(parsed.options), c.advertises);
    }
    // The same shape as the accepted log row above apart from --vxi11, so it is that flag the
    // logger refuses.
    EXPECT_FALSE(ParseServiceCommandLine({"zantrel-probe", "log", "--vxi11", "--every", "1", "a"}).run);
}

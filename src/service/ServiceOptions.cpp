/*
 * Turns the arguments of the serve and log subcommands into ServiceOptions, or into a help or
 * error text with an exit status for the caller to print. The subcommand is read first, since it
 * decides which options the parser knows. The values are then checked in turn, and the first that
 * fails ends the parse with `run` false. The log options come last because they depend on whether
 * a log path was found. Two predicates work out from the finished options whether VXI-11 and
 * DNS-SD are in force.
 */
#include "service/ServiceOptions.h"

#include <QCommandLineParser>
#include <cmath>

namespace {
// The same exit status as kExitUsage in UnattendedService.cpp, so a usage mistake looks alike
// wherever it is found.
constexpr int kUsageError = 2;
constexpr double kMillisecondsPerSecond = 1000.0;
}  // namespace

// Writes `address` and `port` only when the whole text is good, so after a failure the caller's
// defaults are still in place.
bool ParseListenAddress(const QString& text, QHostAddress& address, quint16& port)
{
    // The last colon splits host from port, as an IPv6 host has colons of its own: "[::1]:5025"
    // gives "[::1]" and "5025".
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // Refuses both a text without a colon (-1) and one with nothing before it (0), such as
    // ":5025".
    if (colon <= 0) return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool numeric = false;
    const uint value = text.mid(colon + 1).toUInt(&numeric);
    // Checked before the cast to quint16 below, which would otherwise wrap 65536 to port 0, a
    // valid request for any free port.
    if (!numeric || value > 65535) return false;
    QHostAddress parsed;
    // The one host name taken. It becomes the IPv4 loopback address without a lookup; other hosts
    // must be numeric addresses.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        parsed = QHostAddress(QHostAddress::LocalHost);
    else if (!parsed.setAddress(host))
        return false;
    address = parsed;
    port = static_cast<quint16>(value);
    return true;
}

bool ServesVxi11(const ServiceOptions& options)
{
    return options.serve && (options.vxi11 || !options.address.isLoopback());
}

bool AdvertisesUnits(const ServiceOptions& options)
{
    // The same rule as in ServesVxi11, with --advertise as the switch that matters on a loopback
    // address.
    return options.serve && (options.advertise || !options.address.isLoopback());
}

namespace {

// The rotation options of a log; false with what is wrong in `error`.
bool ParseRotation(const QStringList& whens, const QString& keepText, bool compress,
                   LogRotation& rotation, QString& error)
{
    // Each --rotate value is either the word daily or a size, in either order, and each sort may
    // come once: "daily" and "10M" go together, "10M" and "5M" do not.
    for (const QString& when : whens) {
        if (when.compare(QLatin1String("daily"), Qt::CaseInsensitive) == 0) {
            if (rotation.daily) {
                error = QStringLiteral("--rotate daily is given twice.");
                return false;
            }
            rotation.daily = true;
            continue;
        }
        const std::optional<std::uint64_t> bytes = ParseByteSize(when.toStdString());
        if (!bytes || *bytes < kSmallestRotationBytes) {
            error = QStringLiteral("--rotate takes daily or a size of at least 1K such as 10M or "
                                   "500K, not '%1'.")
                        .arg(when);
            return false;
        }
        // A size already taken is at least kSmallestRotationBytes, so a limit above zero shows
        // that an earlier --rotate set it.
        if (rotation.maxBytes > 0) {
            error = QStringLiteral("--rotate takes one size, not two.");
            return false;
        }
        rotation.maxBytes = *bytes;
    }
    // Null means --keep was not given, which leaves rotation.keep as it was. An empty text that is
    // not null goes on to the number check and fails there.
    if (!keepText.isNull()) {
        bool number = false;
        const int keep = keepText.toInt(&number);
        if (!number || keep < 1 || keep > kMostKeptLogFiles) {
            // The limit is filled in before the user's text, so that a percent marker typed by the
            // user is not taken for a place to fill.
            error = QStringLiteral("--keep takes 1 to %1 files, not '%2'.")
                        .arg(kMostKeptLogFiles)
                        .arg(keepText);
            return false;
        }
        rotation.keep = keep;
    }
    rotation.compress = compress;
    // Can be judged only after the loop has seen every --rotate value. When both options are given
    // without --rotate, the message names --keep.
    if ((rotation.keep > 0 || compress) && !rotation.Rotates()) {
        error = rotation.keep > 0 ? QStringLiteral("--keep goes with --rotate.")
                                  : QStringLiteral("--compress goes with --rotate.");
        return false;
    }
    return true;
}

}  // namespace

ParsedService ParseServiceCommandLine(const QStringList& arguments)
{
    ParsedService result;
    // value(1) gives an empty string when there is no subcommand, so whatever is not "serve" is
    // read as the log form.
    const bool serve = arguments.value(1) == QLatin1String("serve");
    result.options.serve = serve;

    QCommandLineParser parser;
    parser.setApplicationDescription(
        serve ? QStringLiteral("Serves the power meter over SCPI (raw TCP, one command line "
                               "each) and logs its readings, unattended.")
              : QStringLiteral("Logs the power meter's readings to FILE, unattended."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and ends."));
    const QCommandLineOption serial(QStringLiteral("serial"),
                                    QStringLiteral("The unit with this serial number (needed "
                                                   "when several are attached)."),
                                    QStringLiteral("SERIAL"));
    const QCommandLineOption all(QStringLiteral("all"),
                                 serve ? QStringLiteral("Serves every attached unit, on channels "
                                                        "1, 2, ... in the order first seen.")
                                       : QStringLiteral("Logs every unit attached at the start, "
                                                        "a column pair each (needs --csv)."));
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Address and port to serve on (default "
                                                   "127.0.0.1:5025; port 0: any free one)."),
                                    QStringLiteral("HOST:PORT"));
    const QCommandLineOption http(
        QStringLiteral("http"),
        QStringLiteral("Also serves HTTP: Prometheus metrics, the units as JSON, the LXI "
                       "identification and a live page (a port alone: on 127.0.0.1)."),
        QStringLiteral("[HOST:]PORT"));
    const QCommandLineOption advertise(
        QStringLiteral("advertise"),
        QStringLiteral("Publishes the units (and the HTTP front end) by DNS-SD, also on a "
                       "loopback address (always done when listening on another address)."));
    const QCommandLineOption vxi11(
        QStringLiteral("vxi11"),
        QStringLiteral("Also serves VXI-11 (devices inst0 and inst1, inst2, ...), found through "
                       "the portmapper on port 111, also on a loopback address (always done "
                       "when listening on another address)."));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Also logs the readings to this file."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption every(QStringLiteral("every"),
                                   QStringLiteral("Seconds between log rows (0.1 to 86400)."),
                                   QStringLiteral("SECONDS"));
    const QCommandLineOption state(
        QStringLiteral("state"),
        QStringLiteral("Remembers each unit's offsets, table, averaging, relative reading and "
                       "limits in this folder, and puts them in force when the unit arrives."),
        QStringLiteral("DIR"));
    const QCommandLineOption csv(QStringLiteral("csv"),
                                 QStringLiteral("Writes comma-separated values (UTC times, full "
                                                "precision) instead of the window's format."));
    parser.addOption(help);
    parser.addOption(serial);
    parser.addOption(all);
    // An option left out here is unknown to the parser, so "log --listen ..." fails in parse()
    // with its own error text. That is also why the later reads of these options are guarded by
    // `serve`.
    if (serve) {
        parser.addOption(listen);
        parser.addOption(http);
        parser.addOption(advertise);
        parser.addOption(vxi11);
        parser.addOption(log);
    } else {
        // This only adds FILE to the help text; the number of positional arguments is checked
        // further down.
        parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The log file."));
    }
    const QCommandLineOption rotate(
        QStringLiteral("rotate"),
        QStringLiteral("Splits the log into files named after their start time (FILE's name "
                       "with -YYYY-MM-DDTHHMMSSZ before its extension), each with the header: "
                       "'daily' begins a new file at each UTC midnight, a SIZE such as 10M or "
                       "500K (K, M, G: 1024, 1024^2, 1024^3 bytes; at least 1K) before a row "
                       "would take the file past it. Both may be given, as two --rotate."),
        QStringLiteral("daily|SIZE"));
    const QCommandLineOption keep(
        QStringLiteral("keep"),
        QStringLiteral("With --rotate: keeps the newest N files of the log (the one being "
                       "written among them) and deletes its older ones; files of other names "
                       "are left alone."),
        QStringLiteral("N"));
    const QCommandLineOption compress(
        QStringLiteral("compress"),
        QStringLiteral("With --rotate: replaces each file the log has closed by its gzip "
                       "(FILE-...csv.gz, read with zcat). The file being written when the "
                       "program ends is compressed when it logs again."));
    parser.addOption(every);
    parser.addOption(csv);
    parser.addOption(rotate);
    parser.addOption(keep);
    parser.addOption(compress);
    parser.addOption(state);

    // Changes the shared `result` and returns a copy, so each failed check can return in one
    // statement. Options read before the failure stay filled in, but `run` is false. It must be
    // created after the options are added, or at least called after, for the help text to list
    // them.
    const auto usageError = [&](const QString& what) {
        result.run = false;
        result.exitCode = kUsageError;
        result.errors = what + QLatin1Char('\n') + parser.helpText();
        return result;
    };

    // The parser skips the program name but would count "serve" or "log" as a positional argument,
    // which would upset the FILE count below.
    QStringList withoutSubcommand = arguments;
    if (withoutSubcommand.size() > 1) withoutSubcommand.removeAt(1);
    // parse() reports a mistake by its result, where process() would print it and end the program
    // itself.
    if (!parser.parse(withoutSubcommand)) return usageError(parser.errorText());
    // Comes before the other checks, so "log --help" works without FILE or --every. The exit
    // status stays 0 and the text goes to standard output.
    if (parser.isSet(help)) {
        result.run = false;
        result.output = parser.helpText();
        return result;
    }
    result.options.serial = parser.value(serial);
    result.options.all = parser.isSet(all);
    if (result.options.all && parser.isSet(serial))
        return usageError(QStringLiteral("--all and --serial exclude each other."));

    if (serve && parser.isSet(listen) &&
        !ParseListenAddress(parser.value(listen), result.options.address, result.options.port))
        return usageError(QStringLiteral("'%1' is no HOST:PORT.").arg(parser.value(listen)));

    if (serve && parser.isSet(http)) {
        // A port alone is served on loopback, as --listen's default address is.
        const QString text = parser.value(http);
        // Three cases: "8080" sets the port alone and keeps the loopback default, "[::1]:8080"
        // goes through ParseListenAddress, and "70000" is a number but too large, so it goes there
        // too and is refused for want of a colon.
        bool portOnly = false;
        const uint port = text.toUInt(&portOnly);
        if (portOnly && port <= 65535) {
            result.options.httpPort = static_cast<quint16>(port);
        } else if (!ParseListenAddress(text, result.options.httpAddress, result.options.httpPort)) {
            return usageError(QStringLiteral("'%1' is no [HOST:]PORT for --http.").arg(text));
        }
        result.options.http = true;
    }
    result.options.advertise = serve && parser.isSet(advertise);
    result.options.vxi11 = serve && parser.isSet(vxi11);
    result.options.statePath = parser.value(state);
    // An empty path means that nothing is remembered, so an empty --state would otherwise be
    // ignored without a word.
    if (parser.isSet(state) && result.options.statePath.isEmpty())
        return usageError(QStringLiteral("--state needs a folder."));

    const QStringList positional = parser.positionalArguments();
    if (serve) {
        if (!positional.isEmpty())
            return usageError(QStringLiteral("Unexpected argument '%1'.").arg(positional.first()));
        result.options.logPath = parser.value(log);
    } else {
        if (positional.size() != 1) return usageError(QStringLiteral("Name one log FILE."));
        result.options.logPath = positional.first();
    }
    // From here on the path decides whether there is a log, whether it came from --log or from
    // FILE.
    const bool logging = !result.options.logPath.isEmpty();
    // True when just one of the two is there: a log without a period, or a period without a log.
    if (logging != parser.isSet(every))
        return usageError(logging ? QStringLiteral("Logging needs --every SECONDS.")
                                  : QStringLiteral("--every goes with --log FILE."));
    if (parser.isSet(csv) && !logging)
        return usageError(QStringLiteral("--csv goes with a log file."));
    for (const QCommandLineOption* withLog : {&rotate, &keep, &compress})
        if (parser.isSet(*withLog) && !logging)
            return usageError(QStringLiteral("--%1 goes with a log file.").arg(withLog->names().first()));
    if (logging) {
        QString error;
        bool number = false;
        const double seconds = parser.value(every).toDouble(&number);
        if (!number || !std::isfinite(seconds) || seconds < kShortestLogPeriodSeconds ||
            seconds > kLongestLogPeriodSeconds)
            return usageError(QStringLiteral("--every takes 0.1 to 86400 seconds, not '%1'.")
                                  .arg(parser.value(every)));
        // Rounds to the nearest millisecond instead of cutting off: 0.1239 s becomes 124 ms. The
        // range checked above gives 100 to 86400000 ms, which fits an int.
        result.options.periodMs = static_cast<int>(std::lround(seconds * kMillisecondsPerSecond));
        result.options.csv = parser.isSet(csv);
        // The window's format has one unit's columns; the units side by side are CSV only.
        if (result.options.all && !result.options.csv)
            return usageError(QStringLiteral("The log of --all is comma-separated: add --csv."));
        // A null string stands for a missing --keep. The rotation is written straight into the
        // options, so it may be half filled when an error is returned.
        if (!ParseRotation(parser.values(rotate), parser.isSet(keep) ? parser.value(keep) : QString(),
                           parser.isSet(compress), result.options.rotation, error))
            return usageError(error);
    }
    return result;
}

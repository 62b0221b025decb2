/*
 * Turns the arguments into a CommandLine without printing or ending the program; the caller acts
 * on `run`, `exitCode` and the two texts. The checks run in order and the first that applies
 * returns: a parse error, a stray argument, help, then version. Past them, `run` is still true and
 * the unit options are filled in.
 */
#include "shell/CommandLine.h"

#include <QCommandLineParser>

#include "resources/AppStrings.h"

namespace {
constexpr int kUsageError = 2;
}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Zantrel: the Corvane USB RF power meter's software."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Shows the version and ends."));
    const QCommandLineOption serial(
        QStringLiteral("serial"),
        QStringLiteral("Connects to the unit with this serial number, without asking."),
        QStringLiteral("SERIAL"));
    const QCommandLineOption allUnits(
        QStringLiteral("all-units"),
        QStringLiteral("Opens the All Units window beside the main window at start."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(serial);
    parser.addOption(allUnits);

    CommandLine result;
    // parse() only reports a failure, where process() would print the message and exit by itself.
    if (!parser.parse(arguments)) {
        result.run = false;
        result.exitCode = kUsageError;
        result.errors = parser.errorText() + QLatin1Char('\n') + parser.helpText();
        return result;
    }
    // Checked before help, so "--help extra" ends with status 2 and the usage in `errors`. The
    // message names the first stray argument only.
    if (!parser.positionalArguments().isEmpty()) {
        result.run = false;
        result.exitCode = kUsageError;
        result.errors = QStringLiteral("Unexpected argument '%1'.\n")
                            .arg(parser.positionalArguments().constFirst()) +
                        parser.helpText();
        return result;
    }
    // Wins over --version when both are given.
    if (parser.isSet(help)) {
        result.run = false;
        result.output = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.run = false;
        result.output = QStringLiteral("Zantrel %1\n").arg(QString::fromLatin1(kApplicationVersion));
        return result;
    }
    // Empty without --serial; when the option is repeated, the last value counts.
    result.serial = parser.value(serial);
    result.allUnits = parser.isSet(allUnits);
    return result;
}

// The meter program's command line: --serial SERIAL names the unit the window is for;
// --all-units opens the All Units window beside the main window at start; --help and --version print and end the program, an unknown option or a missing value
// prints the usage on standard error and ends it with status 2.
#pragma once

#include <QString>
#include <QStringList>

struct CommandLine {
    bool run = true;  // false: end at once with exitCode after printing
    int exitCode = 0;
    QString output;  // for standard output
    QString errors;  // for standard error
    QString serial;  // --serial; empty: any unit
    bool allUnits = false;  // --all-units
};

// `arguments` as QCoreApplication::arguments() gives them, the program first.
CommandLine ParseCommandLine(const QStringList& arguments);

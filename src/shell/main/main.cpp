/*
 * Runs the meter program, unless parsing the command line already settles the output and exit
 * code.
 */
#include <QCoreApplication>
#include <cstdio>

#include "shell/CommandLine.h"
#include "shell/ZantrelApp.h"

int main(int argc, char** argv)
{
    // The command line first, without a display: --help and --version work anywhere.
    CommandLine commandLine;
    {
        // The block ends this object before CZantrelApp is built, as Qt allows one application
        // object at a time.
        QCoreApplication parsing(argc, argv);
        commandLine = ParseCommandLine(QCoreApplication::arguments());
    }
    if (!commandLine.run) {
        std::fputs(commandLine.output.toLocal8Bit().constData(), stdout);
        std::fputs(commandLine.errors.toLocal8Bit().constData(), stderr);
        return commandLine.exitCode;
    }
    CZantrelApp app(argc, argv);
    if (!app.InitInstance(commandLine.serial, commandLine.allUnits)) return 1;
    return app.exec();
}

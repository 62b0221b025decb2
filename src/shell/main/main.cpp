#include <cstdio>

#include "shell/CommandLine.h"
#include "shell/ZantrelApp.h"

int main(int argc, char** argv)
{
    CZantrelApp app(argc, argv);
    const CommandLine commandLine = ParseCommandLine(CZantrelApp::arguments());
    if (!commandLine.run) {
        std::fputs(commandLine.output.toLocal8Bit().constData(), stdout);
        std::fputs(commandLine.errors.toLocal8Bit().constData(), stderr);
        return commandLine.exitCode;
    }
    if (!app.InitInstance(commandLine.serial)) return 1;
    return app.exec();
}

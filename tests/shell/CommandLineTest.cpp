// The meter program's command line.
#include <gtest/gtest.h>

#include "shell/CommandLine.h"

TEST(CommandLine, OptionsAndWhatTheyLeadTo)
{
    struct Case {
        QStringList arguments;  // after the program
        bool run;
        int exitCode;
        QString serial;
        bool allUnits;
        bool printsOutput;
        bool printsErrors;
    };
    const Case cases[] = {
        {{}, true, 0, QString(), false, false, false},
        {{"--serial", "SIM0002"}, true, 0, "SIM0002", false, false, false},
        {{"--serial=QM-7 A"}, true, 0, "QM-7 A", false, false, false},
        {{"--all-units"}, true, 0, QString(), true, false, false},
        {{"--all-units", "--serial", "QM1"}, true, 0, "QM1", true, false, false},
        {{"--help"}, false, 0, QString(), false, true, false},
        {{"-h"}, false, 0, QString(), false, true, false},
        {{"--version"}, false, 0, QString(), false, true, false},
        {{"--colour"}, false, 2, QString(), false, false, true},
        {{"--serial"}, false, 2, QString(), false, false, true},
        {{"stray"}, false, 2, QString(), false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine line = ParseCommandLine(QStringList{"Zantrel"} + c.arguments);
        EXPECT_EQ(line.run, c.run);
        EXPECT_EQ(line.exitCode, c.exitCode);
        EXPECT_EQ(line.serial, c.serial);
        EXPECT_EQ(line.allUnits, c.allUnits);
        EXPECT_EQ(!line.output.isEmpty(), c.printsOutput);
        EXPECT_EQ(!line.errors.isEmpty(), c.printsErrors);
        if (c.printsErrors) {
            EXPECT_TRUE(line.errors.contains("--serial <SERIAL>")) << "the usage comes along";
        }
    }
    EXPECT_EQ(ParseCommandLine({"Zantrel", "--version"}).output, "Zantrel 1.1.0\n");
}

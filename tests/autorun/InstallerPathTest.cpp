#include "autorun/InstallerPath.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
    const char* launcher;
    const char* installer;
};

TEST(InstallerPath, DerivedFromTheLauncherPath)
{
    const PathCase cases[] = {
        // On Linux the launcher has no extension; on Windows it is Autorun.exe.
        {"/media/cdrom/Autorun", "/media/cdrom/Corvane 2 Setup/setup.exe"},
        {"/media/cdrom/Autorun.exe", "/media/cdrom/Corvane 2 Setup/setup.exe"},
        // A dot in a folder name is not the launcher's extension.
        {"/media/disc.1/Autorun", "/media/disc.1/Corvane 2 Setup/setup.exe"},
        // A renamed launcher keeps its help file path, which names no installer.
        {"/media/cdrom/Launcher", "/media/cdrom/Launcher.HLP"},
        {"/media/cdrom/Install.exe", "/media/cdrom/Install.HLP"},
        {"/media/cdrom/autorun", "/media/cdrom/autorun.HLP"},
        // Every occurrence is replaced, also in a folder name.
        {"/media/Autorun.HLP/Autorun",
         "/media/Corvane 2 Setup/setup.exe/Corvane 2 Setup/setup.exe"},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(InstallerPathFor(QString::fromUtf8(c.launcher)), QString::fromUtf8(c.installer))
            << c.launcher;
    }
}

TEST(InstallerPath, HelpFileReplacesOnlyTheNamesExtension)
{
    EXPECT_EQ(HelpFilePathFor(QStringLiteral("/a.b/Autorun.x.exe")),
              QStringLiteral("/a.b/Autorun.x.HLP"));
    EXPECT_EQ(HelpFilePathFor(QStringLiteral("/a.b/.hidden")), QStringLiteral("/a.b/.hidden.HLP"));
}

}  // namespace

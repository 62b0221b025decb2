#include "autorun/InstallerPath.h"

namespace {

constexpr char kHelpFileExtension[] = ".HLP";
constexpr char kLauncherHelpFileName[] = "Autorun.HLP";
// Qt paths always use '/', also on Windows, so the derived path does too.
constexpr char kInstallerRelativePath[] = "Corvane 2 Setup/setup.exe";

}  // namespace

QString HelpFilePathFor(const QString& launcherPath)
{
    // Only a dot in the file name itself starts an extension: a dot in a folder name
    // ("/media/disc.1/Autorun") must not cut the path short.
    const qsizetype nameStart = launcherPath.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = launcherPath.lastIndexOf(QLatin1Char('.'));
    const qsizetype stemEnd = dot > nameStart ? dot : launcherPath.size();
    return launcherPath.left(stemEnd) + QLatin1String(kHelpFileExtension);
}

QString InstallerPathFor(const QString& launcherPath)
{
    return HelpFilePathFor(launcherPath)
        .replace(QLatin1String(kLauncherHelpFileName), QLatin1String(kInstallerRelativePath));
}

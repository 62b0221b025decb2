// Where the launcher finds the installer of the meter software: in the folder
// "Corvane 2 Setup" beside the launcher itself.
#pragma once

#include <QString>

// The launcher's help file path: its own path with the file name's extension replaced by
// ".HLP" (a name without an extension, as on Linux, gets ".HLP" appended).
QString HelpFilePathFor(const QString& launcherPath);

// The installer's path derived from the launcher's path: every "Autorun.HLP" in the help
// file path becomes "Corvane 2 Setup/setup.exe". A launcher that is not named "Autorun"
// keeps its help file path unchanged, which names no installer.
QString InstallerPathFor(const QString& launcherPath);

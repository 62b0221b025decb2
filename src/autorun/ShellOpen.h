// The desktop's open action on a file, as a file manager performs it on a double click.
#pragma once

#include <QString>

// Runs path when it is an executable file, otherwise hands it to the desktop's default
// application for its type. Returns false when the file does not exist or nothing could be
// started. Nothing waits for the started program.
bool OpenWithDesktop(const QString& path);

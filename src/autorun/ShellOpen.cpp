/*
 * Refuses missing paths and folders first, since a folder can also carry execute permission, then
 * starts an executable detached or opens other files through the desktop.
 */
#include "autorun/ShellOpen.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QUrl>

bool OpenWithDesktop(const QString& path)
{
    const QFileInfo file(path);
    if (!file.exists() || file.isDir()) {
        return false;
    }
    if (file.isExecutable()) {
        return QProcess::startDetached(file.absoluteFilePath(), QStringList());
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

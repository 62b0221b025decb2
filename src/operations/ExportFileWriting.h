// Writing an exported file in one piece: everything goes to a temporary file in the target's
// folder, which replaces the target only once it is complete. A failure (a folder that
// cannot be written, a full disk) leaves no partial file and an existing file untouched.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <functional>

class QImage;
class QPainter;

struct FileWriteResult {
    bool succeeded = true;
    QString reason;  // why it failed, as the system tells it
};

FileWriteResult WriteFileInOnePiece(const QString& path, const QByteArray& contents);
FileWriteResult WritePngFile(const QString& path, const QImage& image);
// A drawing of `size` pixels, drawn by `draw`, as an SVG file; `dotsPerInch` turns the
// point sizes of fonts into pixels as the screen does.
FileWriteResult WriteSvgFile(const QString& path, QSize size, int dotsPerInch, const QString& title,
                             const std::function<void(QPainter&)>& draw);

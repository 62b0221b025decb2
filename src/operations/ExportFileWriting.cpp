#include "operations/ExportFileWriting.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

FileWriteResult WriteFileInOnePiece(const QString& path, const QByteArray& contents)
{
    QSaveFile file(path);
    // Unbuffered, every write reaches the disk at once and its outcome is known here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return {false, file.errorString()};
    // A full disk can cut a write short without an error, and the save file would still put
    // the shortened file in place. So the rest is written again until the system tells why
    // it cannot be. Leaving without commit() removes the temporary file.
    qint64 done = 0;
    while (done < contents.size()) {
        const qint64 count = file.write(contents.constData() + done, contents.size() - done);
        if (count <= 0) break;
        done += count;
    }
    if (done < contents.size()) {
        const QString reason = file.error() != QFileDevice::NoError
                                   ? file.errorString()
                                   : QStringLiteral("Only part of the file could be written.");
        file.cancelWriting();
        return {false, reason};
    }
    if (!file.commit()) return {false, file.errorString()};
    return {};
}

FileWriteResult WritePngFile(const QString& path, const QImage& image)
{
    // Encoded in memory first: the picture reaches the disk as one checked write.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) return {false, writer.errorString()};
    return WriteFileInOnePiece(path, png);
}

FileWriteResult WriteSvgFile(const QString& path, QSize size, int dotsPerInch, const QString& title,
                             const std::function<void(QPainter&)>& draw)
{
    // The generator does not report failed writes to its device: it writes to memory, and
    // the drawing reaches the disk as one checked write.
    QByteArray svg;
    QBuffer buffer(&svg);
    buffer.open(QIODevice::WriteOnly);
    {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(size);
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setResolution(dotsPerInch);
        generator.setTitle(title);
        QPainter painter;
        if (!painter.begin(&generator))
            return {false, QStringLiteral("The drawing could not be started.")};
        draw(painter);
        painter.end();
    }
    return WriteFileInOnePiece(path, svg);
}

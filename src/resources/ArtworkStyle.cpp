/*
 * Gives the program's pictures their common canvases, fonts and button edges. Both public bevels
 * go through DrawBevel and differ only in the four colours they hand it. The painter keeps the
 * last pen colour used, so a caller that draws on must set its own.
 */
#include "resources/ArtworkStyle.h"

#include <QColor>
#include <QPainter>

QImage MakeCanvas(QSize size, QRgb fill)
{
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(fill);
    return canvas;
}

QFont ArtFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

namespace {

// Two one-pixel rings: the outer one in the first pair of colours, the inner one in the second.
void DrawBevel(QPainter& painter, const QRect& rect, QRgb outerTopLeft, QRgb outerBottomRight,
               QRgb innerTopLeft, QRgb innerBottomRight)
{
    const auto ring = [&painter](const QRect& r, QRgb topLeft, QRgb bottomRight) {
        painter.setPen(QColor(topLeft));
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        // Drawn second, so the bottom-right colour takes the two corners that both pairs of lines
        // share, top right and bottom left.
        painter.setPen(QColor(bottomRight));
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    };
    ring(rect, outerTopLeft, outerBottomRight);
    ring(rect.adjusted(1, 1, -1, -1), innerTopLeft, innerBottomRight);
}

}  // namespace

void DrawRaisedBevel(QPainter& painter, const QRect& rect)
{
    DrawBevel(painter, rect, kArtWhite, kArtDarkGrey, kArtLightGrey, kArtGrey);
}

void DrawSunkenBevel(QPainter& painter, const QRect& rect)
{
    DrawBevel(painter, rect, kArtGrey, kArtWhite, kArtDarkGrey, kArtLightGrey);
}

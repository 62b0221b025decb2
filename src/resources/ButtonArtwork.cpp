/*
 * Paints the command button pictures and the toolbar strip with QPainter, in fixed pixel
 * coordinates. DrawButtonPicture makes a cyan canvas, draws the raised or sunken bevel, and then
 * lets DrawSymbol pick the routine for the symbol on top. DrawToolbarStrip places the printer in
 * the left cell and the question mark in the right one. The symbol routines set the pen and brush
 * they need themselves, so they do not depend on what was drawn before.
 */
#include "resources/ButtonArtwork.h"

#include <QColor>
#include <QPainter>
#include <QPolygon>
#include <QString>

#include "resources/ArtworkStyle.h"

namespace {

constexpr int kToolbarButtonWidth = 16;
constexpr int kToolbarHeight = 15;
constexpr int kPressedShift = 1;

// Symbols are laid out for a 32-pixel button; the 24-pixel ones for a 24-pixel button.
void DrawUsbTrident(QPainter& painter)
{
    // Smooths the slanted prongs and round ends. It is switched off again at the end, so the
    // painter goes back to hard-edged drawing.
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor ink(kArtDarkBlue);
    painter.setPen(QPen(ink, 2.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(16, 8), QPointF(16, 24));
    // Left prong ends in a round terminal, right prong in a square one.
    painter.drawPolyline(QPolygonF() << QPointF(16, 20) << QPointF(10, 15) << QPointF(10, 12));
    painter.drawPolyline(QPolygonF() << QPointF(16, 17) << QPointF(22, 12) << QPointF(22, 10));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    // The arrowhead and terminals come after the lines in order to cover their flat ends: the head
    // reaches down to y = 9 over a stem that starts at 8, and the lower disc spans y 22.5 to 29.5
    // over its end at 24.
    painter.drawPolygon(QPolygonF() << QPointF(16, 3) << QPointF(12, 9) << QPointF(20, 9));
    painter.drawEllipse(QPointF(10, 10.5), 2.5, 2.5);
    painter.drawRect(QRectF(19.5, 6, 5, 5));
    painter.drawEllipse(QPointF(16, 26), 3.5, 3.5);
    painter.setRenderHint(QPainter::Antialiasing, false);
}

void DrawFloppyDisk(QPainter& painter)
{
    const QColor ink(kArtDarkBlue);
    QPolygon body;
    // The step from (22, 6) to (25, 9) cuts off the top-right corner. The outline uses the same
    // ink as the fill, so the body includes its right and bottom edges.
    body << QPoint(7, 6) << QPoint(22, 6) << QPoint(25, 9) << QPoint(25, 25) << QPoint(7, 25);
    painter.setPen(ink);
    painter.setBrush(ink);
    painter.drawPolygon(body);
    // Metal shutter with its slot, and the white label.
    painter.fillRect(QRect(QPoint(11, 6), QPoint(20, 12)), QColor(kArtLightGrey));
    painter.fillRect(QRect(QPoint(17, 7), QPoint(19, 11)), ink);
    // A QRect built from two points includes both corners, so this label covers x 10..22 and y
    // 16..25 and runs down to the last row of the body.
    painter.fillRect(QRect(QPoint(10, 16), QPoint(22, 25)), QColor(kArtWhite));
    painter.setPen(QColor(kArtGrey));
    painter.drawLine(12, 19, 20, 19);
    painter.drawLine(12, 22, 20, 22);
}

void DrawRightArrow(QPainter& painter)
{
    const QColor ink(kArtDarkBlue);
    painter.fillRect(QRect(QPoint(6, 13), QPoint(16, 18)), ink);
    QPolygon head;
    // The tip is two pixels high (y 15 and 16), which makes the head symmetric about 15.5, the
    // middle of a 32-pixel button. The shaft, y 13..18, has the same middle.
    head << QPoint(16, 7) << QPoint(25, 15) << QPoint(25, 16) << QPoint(16, 24);
    painter.setPen(ink);
    painter.setBrush(ink);
    painter.drawPolygon(head);
}

void DrawPlay(QPainter& painter)
{
    const QColor ink(kArtDarkBlue);
    QPolygon triangle;
    // The same blunt tip as the right arrow, here at y 11 and 12 around the middle of a 24-pixel
    // button.
    triangle << QPoint(8, 6) << QPoint(17, 11) << QPoint(17, 12) << QPoint(8, 17);
    painter.setPen(ink);
    painter.setBrush(ink);
    painter.drawPolygon(triangle);
}

void DrawStop(QPainter& painter)
{
    // Ten pixels square, which leaves seven free on each side of a 24-pixel button.
    painter.fillRect(QRect(QPoint(7, 7), QPoint(16, 16)), QColor(kArtDarkBlue));
}

void DrawPause(QPainter& painter)
{
    painter.fillRect(QRect(QPoint(7, 6), QPoint(10, 17)), QColor(kArtDarkBlue));
    painter.fillRect(QRect(QPoint(14, 6), QPoint(17, 17)), QColor(kArtDarkBlue));
}

void DrawSymbol(QPainter& painter, ButtonSymbol symbol)
{
    // There is no default case: a new ButtonSymbol without an entry here would give a button with
    // a bevel and no symbol.
    switch (symbol) {
        case ButtonSymbol::UsbTrident:
            DrawUsbTrident(painter);
            return;
        case ButtonSymbol::FloppyDisk:
            DrawFloppyDisk(painter);
            return;
        case ButtonSymbol::RightArrow:
            DrawRightArrow(painter);
            return;
        case ButtonSymbol::Play:
            DrawPlay(painter);
            return;
        case ButtonSymbol::Stop:
            DrawStop(painter);
            return;
        case ButtonSymbol::Pause:
            DrawPause(painter);
            return;
    }
}

void DrawPrinter(QPainter& painter)
{
    painter.setPen(QColor(kArtBlack));
    painter.fillRect(QRect(QPoint(4, 1), QPoint(11, 5)), QColor(kArtWhite));
    // With a one-pixel pen drawRect paints one pixel beyond the rectangle's right and bottom. The
    // rectangle therefore ends at (10, 4), so that its outline lands on the edge of the fill,
    // which ends at (11, 5). The other two outlines are shortened likewise.
    painter.drawRect(QRect(QPoint(4, 1), QPoint(10, 4)));
    painter.fillRect(QRect(QPoint(1, 6), QPoint(14, 11)), QColor(kArtGrey));
    painter.drawRect(QRect(QPoint(1, 6), QPoint(13, 10)));
    // Drawn after the printer's body, so the lower sheet appears to come out in front of it.
    painter.fillRect(QRect(QPoint(4, 10), QPoint(11, 13)), QColor(kArtWhite));
    painter.drawRect(QRect(QPoint(4, 10), QPoint(10, 12)));
    painter.setPen(QColor(kArtLightGreen));
    painter.drawPoint(12, 8);
}

void DrawAboutMark(QPainter& painter)
{
    painter.setFont(ArtFont(14, true));
    painter.setPen(QColor(kArtDarkBlue));
    painter.drawText(QRect(kToolbarButtonWidth, 0, kToolbarButtonWidth, kToolbarHeight),
                     Qt::AlignCenter, QStringLiteral("?"));
}

}  // namespace

QImage DrawButtonPicture(ButtonSymbol symbol, int size, bool pressed)
{
    QImage picture = MakeCanvas(QSize(size, size), kArtCyan);
    QPainter painter(&picture);
    const QRect frame(0, 0, size, size);
    if (pressed) {
        DrawSunkenBevel(painter, frame);
        // Must follow the bevel: the shift applies to everything drawn later, and only the symbol
        // may move while the frame stays on the edge of the picture.
        painter.translate(kPressedShift, kPressedShift);
    } else {
        DrawRaisedBevel(painter, frame);
    }
    DrawSymbol(painter, symbol);
    return picture;
}

QImage DrawToolbarStrip()
{
    QImage strip = MakeCanvas(QSize(2 * kToolbarButtonWidth, kToolbarHeight), kArtLightGrey);
    QPainter painter(&strip);
    DrawPrinter(painter);
    DrawAboutMark(painter);
    return strip;
}

/*
 * Draws the application and document icons at any requested size from one gauge motif.
 * DrawGaugeBadge paints the rounded square, arc, needle and optional text relative to the square
 * it is given. The application icon gives it the whole canvas, and the document icon a smaller
 * square on top of a folded page. Both begin with a transparent canvas, so areas outside the
 * shapes stay see-through.
 */
#include "resources/IconArtwork.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "resources/ArtworkStyle.h"

namespace {

// The motif is laid out on a 48-unit grid and scaled to each size.
constexpr double kGrid = 48.0;
constexpr QRgb kIconGreen = qRgb(0, 140, 60);
constexpr QRgb kIconGreenEdge = qRgb(0, 90, 40);
// Below this size "dBm" would be an unreadable smudge, so the smallest icon shows the gauge only.
constexpr int kSmallestSizeWithText = 32;
constexpr double kNeedleDegrees = 50.0;

QImage MakeTransparentCanvas(int size)
{
    // A new QImage has undefined contents, so the fill below is needed before anything is painted.
    QImage canvas(size, size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    return canvas;
}

// The gauge badge inside `square` (grid units); `withText` adds "dBm" below the arc.
void DrawGaugeBadge(QPainter& painter, const QRectF& square, bool withText)
{
    // One grid unit in pixels, taken from the badge and not from the icon. It is 1.0 for a
    // 48-pixel application icon, but 28 / 48, about 0.58, for the badge on a 48-pixel document
    // icon.
    const double unit = square.width() / kGrid;
    const double radius = 8.0 * unit;
    painter.setPen(QPen(QColor(kIconGreenEdge), 2.0 * unit));
    painter.setBrush(QColor(kIconGreen));
    // The border is two units wide and centred on its path, so moving the path in by one unit
    // keeps the stroke inside the square.
    painter.drawRoundedRect(square.adjusted(unit, unit, -unit, -unit), radius, radius);

    // With text the hub sits two units higher to make room for the letters, which occupy units 32
    // to 45.
    const QPointF hub(square.left() + 24.0 * unit, square.top() + (withText ? 29.0 : 31.0) * unit);
    const double arcRadius = 16.0 * unit;
    const QRectF arcBox(hub.x() - arcRadius, hub.y() - arcRadius, 2 * arcRadius, 2 * arcRadius);
    painter.setPen(QPen(QColor(kArtWhite), 3.5 * unit, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    constexpr int kQtDegree = 16;  // QPainter angles are in sixteenths of a degree
    // Starts at 20 degrees and spans 140, ending at 160, so the arc is symmetric about the
    // vertical.
    painter.drawArc(arcBox, 20 * kQtDegree, 140 * kQtDegree);

    const double radians = kNeedleDegrees * std::numbers::pi / 180.0;
    // Subtracting the sine points the needle up. At 48 pixels with text, the hub (24, 29) gives a
    // tip near (33.0, 18.3), just short of the arc.
    const QPointF tip(hub.x() + 14.0 * unit * std::cos(radians),
                      hub.y() - 14.0 * unit * std::sin(radians));
    painter.setPen(QPen(QColor(kArtWhite), 2.5 * unit, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(hub, tip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(kArtWhite));
    painter.drawEllipse(hub, 3.0 * unit, 3.0 * unit);

    if (withText) {
        // The font size is a whole number of pixels: 11 at size 48 and 7 at size 32. The lower
        // bound keeps rounding from producing zero.
        QFont font = ArtFont(std::max(1, static_cast<int>(std::lround(11.0 * unit))), true);
        painter.setFont(font);
        painter.setPen(QColor(kArtWhite));
        painter.drawText(
            QRectF(square.left(), square.top() + 32.0 * unit, square.width(), 13.0 * unit),
            Qt::AlignCenter, QStringLiteral("dBm"));
    }
}

}  // namespace

QImage DrawApplicationIconImage(int size)
{
    QImage icon = MakeTransparentCanvas(size);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    DrawGaugeBadge(painter, QRectF(0, 0, size, size), size >= kSmallestSizeWithText);
    return icon;
}

QImage DrawDocumentIconImage(int size)
{
    QImage icon = MakeTransparentCanvas(size);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double unit = size / kGrid;
    // A page with a folded top-right corner.
    const double left = 7.0 * unit;
    const double right = 41.0 * unit;
    const double top = 2.0 * unit;
    const double bottom = 46.0 * unit;
    const double fold = 10.0 * unit;
    QPolygonF page;
    // Goes round clockwise and cuts across the top-right corner, where the grey triangle drawn
    // afterwards forms the fold.
    page << QPointF(left, top) << QPointF(right - fold, top) << QPointF(right, top + fold)
         << QPointF(right, bottom) << QPointF(left, bottom);
    // At 16 pixels the scaled width would be 0.5, so it is held at one pixel to keep the page
    // outline visible.
    painter.setPen(QPen(QColor(kArtGrey), std::max(1.0, 1.5 * unit)));
    painter.setBrush(QColor(kArtWhite));
    painter.drawPolygon(page);
    QPolygonF corner;
    corner << QPointF(right - fold, top) << QPointF(right - fold, top + fold)
           << QPointF(right, top + fold);
    painter.setBrush(QColor(kArtLightGrey));
    painter.drawPolygon(corner);
    // Covers units 10..38 across and 16..44 down, inside the page and below the fold, which ends
    // at unit 12. The text is left out at every size.
    DrawGaugeBadge(painter, QRectF(10.0 * unit, 16.0 * unit, 28.0 * unit, 28.0 * unit), false);
    return icon;
}

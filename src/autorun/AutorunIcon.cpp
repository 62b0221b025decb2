// Icon 128, drawn in code: the meter's face with its display and a rising trace, on an
// installation disc.
#include <QPainter>
#include <QPainterPath>

#include "autorun/AutorunResources.h"

namespace {

constexpr int kIconSizes[] = {16, 24, 32, 48, 64};

QPixmap DrawIcon(int size)
{
    QPixmap icon(size, size);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 48.0, size / 48.0);  // drawn on a 48-unit grid

    // The disc behind the meter.
    painter.setPen(QPen(QColor(60, 120, 60), 1.5));
    painter.setBrush(QColor(100, 200, 100));
    painter.drawEllipse(QRectF(1, 1, 46, 46));

    // The meter's body and display.
    painter.setPen(QPen(QColor(14, 16, 22), 1.5));
    painter.setBrush(QColor(44, 50, 64));
    painter.drawRoundedRect(QRectF(10, 8, 28, 32), 5, 5);
    painter.setBrush(QColor(176, 204, 126));
    painter.drawRoundedRect(QRectF(14, 12, 20, 14), 2, 2);

    QPainterPath trace(QPointF(16, 23));
    trace.lineTo(21, 21);
    trace.lineTo(25, 22);
    trace.lineTo(29, 16);
    trace.lineTo(32, 15);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(30, 44, 24), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(trace);

    // Two keys under the display.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(210, 70, 56));
    painter.drawEllipse(QRectF(16, 30, 5, 5));
    painter.setBrush(QColor(226, 226, 230));
    painter.drawEllipse(QRectF(27, 30, 5, 5));
    return icon;
}

}  // namespace

QIcon LoadAutorunIcon()
{
    QIcon icon;
    for (const int size : kIconSizes) {
        icon.addPixmap(DrawIcon(size));
    }
    return icon;
}

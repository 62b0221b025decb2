// Small drawing helpers shared by the view's painters.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QString>

// Writes a text with its cell's top-left corner at (x, y), as the layout coordinates mean it.
// The painter's background mode decides whether the cell is filled first.
inline void TextOut(QPainter& dc, int x, int y, const QString& text)
{
    dc.drawText(x, y + dc.fontMetrics().ascent(), text);
}

inline void DrawLine(QPainter& dc, int x1, int y1, int x2, int y2)
{
    dc.drawLine(x1, y1, x2, y2);
}

// Panel frames: a 2-pixel solid line in the colour of active window borders.
inline QPen FramePen()
{
    constexpr QColor kActiveBorder(180, 180, 180);
    QPen pen(kActiveBorder, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    return pen;
}

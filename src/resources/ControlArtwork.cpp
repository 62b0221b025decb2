/*
 * Paints the check button's strip and the slider backgrounds in fixed pixel positions.
 * DrawCheckStrip calls DrawCheckFrame once per state, moving it along by one frame width each
 * time. Both slider pictures start from DrawSliderField, which paints the field colour and the
 * groove, and the ticked one adds its marks on top.
 */
#include "resources/ControlArtwork.h"

#include <QColor>
#include <QPainter>
#include <QPolygon>

#include "resources/ArtworkStyle.h"

namespace {

constexpr int kCheckFrameWidth = 100;
constexpr int kCheckFrameHeight = 20;
constexpr int kCheckFrames = 3;
// Both corners are included, so the box is 14 x 14. It is relative to a frame and is moved by the
// frame's left edge before use.
constexpr QRect kCheckBox(QPoint(5, 3), QPoint(18, 16));

constexpr QSize kSliderSize(100, 24);
constexpr QRect kGroove(QPoint(3, 4), QPoint(96, 10));
// Ticks fall at x = 5, 14, 23 and so on up to 5 + 10 * 9 = 95, within the groove's span of 3..96.
constexpr int kTickCount = 11;
constexpr int kTickFirstX = 5;
constexpr int kTickSpacing = 9;

enum class CheckFrame { Unchecked, Checked, Greyed };

void DrawCheckFrame(QPainter& painter, int left, CheckFrame frame)
{
    const QRect cell(left, 0, kCheckFrameWidth, kCheckFrameHeight);
    const bool greyed = frame == CheckFrame::Greyed;
    painter.fillRect(cell, QColor(kArtWhite));
    painter.setPen(QColor(greyed ? kArtGrey : kArtDarkBlue));
    painter.setBrush(Qt::NoBrush);
    // The outline is painted one pixel beyond the right and bottom of the rectangle, so without
    // the reduction it would spill into the next frame.
    painter.drawRect(cell.adjusted(0, 0, -1, -1));

    const QRect box = kCheckBox.translated(left, 0);
    if (greyed) {
        painter.fillRect(box, QColor(kArtLightGrey));
        DrawSunkenBevel(painter, box);
        return;
    }
    painter.setPen(QColor(kArtDarkBlue));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    // A second outline one pixel further in makes the border two pixels thick and leaves 10 x 10
    // inside.
    painter.drawRect(box.adjusted(1, 1, -2, -2));
    if (frame == CheckFrame::Checked) {
        const QPoint origin = box.topLeft();
        QPolygon tick;
        // Offsets from the box corner. In the checked frame, with left = 100, the corner is (105,
        // 3) and the tick runs (108, 9), (110, 12), (115, 6).
        tick << origin + QPoint(3, 6) << origin + QPoint(5, 9) << origin + QPoint(10, 3);
        painter.setPen(QPen(QColor(kArtBlue), 2));
        painter.drawPolyline(tick);
    }
}

QImage DrawSliderField(QRgb field)
{
    QImage background = MakeCanvas(kSliderSize, field);
    QPainter painter(&background);
    painter.setPen(QColor(kArtGrey));
    painter.drawRect(kGroove.adjusted(0, 0, -1, -1));
    // Shrunk by one pixel on each side to keep the grey outline just drawn.
    painter.fillRect(kGroove.adjusted(1, 1, -1, -1), QColor(kArtWhite));
    return background;
}

}  // namespace

QImage DrawCheckStrip()
{
    QImage strip = MakeCanvas(QSize(kCheckFrameWidth * kCheckFrames, kCheckFrameHeight), kArtWhite);
    QPainter painter(&strip);
    DrawCheckFrame(painter, 0, CheckFrame::Unchecked);
    DrawCheckFrame(painter, kCheckFrameWidth, CheckFrame::Checked);
    DrawCheckFrame(painter, 2 * kCheckFrameWidth, CheckFrame::Greyed);
    return strip;
}

QImage DrawPlainSliderBackground()
{
    return DrawSliderField(kArtCyan);
}

QImage DrawTickedSliderBackground()
{
    QImage background = DrawSliderField(kArtTeal);
    QPainter painter(&background);
    painter.setPen(QColor(kArtWhite));
    // "T" marker in the top-left corner, above the groove's left end.
    painter.drawLine(0, 0, 4, 0);
    painter.drawLine(2, 0, 2, 3);
    for (int tick = 0; tick < kTickCount; ++tick) {
        const int x = kTickFirstX + tick * kTickSpacing;
        // Ticks 0, 5 and 10, at x = 5, 50 and 95, are six pixels high; the others are four. All
        // end at y = 21.
        const bool major = tick % 5 == 0;
        painter.drawLine(x, major ? 16 : 18, x, 21);
    }
    return background;
}

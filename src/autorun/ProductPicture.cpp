// Bitmap 131, drawn in code: a handheld Corvane power meter with its RF connector on the
// left, the USB cable on the right and a reading on its display.
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "autorun/AutorunResources.h"

namespace {

// The picture is opaque; its background is the dialog's own green so that it blends in.
const QColor kBackground(100, 200, 100);
const QColor kBodyTop(58, 66, 84);
const QColor kBodyBottom(28, 32, 42);
const QColor kDisplayGlass(168, 196, 120);
const QColor kDisplayInk(30, 44, 24);
const QColor kConnectorMetal(196, 170, 92);
const QColor kCable(40, 40, 40);

// In picture pixels, the body spans x 34 to 168 and y 10 to 102. The connector and the cable use
// literal coordinates that meet these edges, so moving the body means moving them too.
constexpr QRectF kBody(34, 10, 134, 92);
constexpr double kBodyCorner = 12;
constexpr QRectF kDisplay(46, 20, 110, 40);
constexpr double kDisplayCorner = 4;

void DrawShadowAndBody(QPainter& painter)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 60));
    // The shadow lies 3 pixels right and down, so only a strip along those two edges shows once
    // the body is painted over it.
    painter.drawRoundedRect(kBody.translated(3, 3), kBodyCorner, kBodyCorner);

    QLinearGradient shade(kBody.topLeft(), kBody.bottomLeft());
    shade.setColorAt(0, kBodyTop);
    shade.setColorAt(1, kBodyBottom);
    painter.setBrush(shade);
    painter.setPen(QPen(QColor(12, 14, 20), 1.5));
    painter.drawRoundedRect(kBody, kBodyCorner, kBodyCorner);
}

void DrawConnector(QPainter& painter)
{
    // N-type style RF input: a nut on a short barrel.
    painter.setPen(QPen(QColor(90, 76, 36), 1));
    painter.setBrush(kConnectorMetal);
    // Barrel, nut and tip are all centred on y = 56, the height at which the cable leaves the
    // other side. The nut ends at x = 24 and so overlaps the barrel, which starts at 22.
    painter.drawRect(QRectF(22, 48, 12, 16));
    painter.drawRoundedRect(QRectF(12, 44, 12, 24), 2, 2);
    painter.setBrush(QColor(240, 226, 170));
    painter.drawRect(QRectF(4, 52, 8, 8));
}

void DrawCable(QPainter& painter)
{
    QPainterPath cable(QPointF(168, 56));
    cable.cubicTo(QPointF(184, 56), QPointF(182, 96), QPointF(200, 100));
    // Without this the open curve would be filled with whatever brush the painter last had.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kCable, 5, Qt::SolidLine, Qt::FlatCap));
    painter.drawPath(cable);
    painter.setPen(QPen(QColor(90, 90, 90), 1));
    painter.setBrush(QColor(70, 70, 70));
    // The plug straddles the body's right edge at x = 168; the body, painted later, covers its
    // left part.
    painter.drawRect(QRectF(166, 51, 6, 10));
}

void DrawDisplay(QPainter& painter)
{
    painter.setPen(QPen(QColor(10, 12, 16), 2));
    painter.setBrush(kDisplayGlass);
    painter.drawRoundedRect(kDisplay, kDisplayCorner, kDisplayCorner);

    painter.setPen(kDisplayInk);
    QFont reading(QStringLiteral("DejaVu Sans Mono"));
    reading.setStyleHint(QFont::Monospace);
    // Pixel sizes keep the text in proportion to the fixed picture whatever the screen's
    // resolution.
    reading.setPixelSize(17);
    reading.setBold(true);
    painter.setFont(reading);
    // The number is right-aligned up to x = 46 + 4 + 74 = 124, and the unit starts at 126, so the
    // two stay next to each other.
    painter.drawText(QRectF(kDisplay.left() + 4, kDisplay.top() + 2, 74, 26),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("-12.3"));

    QFont unit(QStringLiteral("DejaVu Sans"));
    unit.setStyleHint(QFont::SansSerif);
    unit.setPixelSize(10);
    painter.setFont(unit);
    painter.drawText(QRectF(kDisplay.left() + 80, kDisplay.top() + 2, 28, 26),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("dBm"));

    // A small bar graph along the bottom edge of the glass.
    constexpr int kBars = 14;
    constexpr int kLitBars = 9;
    for (int bar = 0; bar < kBars; ++bar) {
        // Bars are 5 wide at a pitch of 7, leaving gaps of 2: the first starts at x = 52 and the
        // last ends at 148, inside the glass, which ends at 156.
        const QRectF segment(kDisplay.left() + 6 + bar * 7, kDisplay.bottom() - 9, 5, 5);
        // Bars 0 to 8 are lit and 9 to 13 are pale.
        painter.fillRect(segment, bar < kLitBars ? kDisplayInk : QColor(150, 176, 106));
    }
}

void DrawNameAndKeys(QPainter& painter)
{
    QFont name(QStringLiteral("DejaVu Sans"));
    name.setStyleHint(QFont::SansSerif);
    name.setPixelSize(14);
    name.setBold(true);
    name.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    painter.setFont(name);
    painter.setPen(QColor(236, 240, 246));
    // The name fills y 62 to 80, between the glass, which ends at 60, and the keys, which start at
    // 84.
    painter.drawText(QRectF(kBody.left(), 62, kBody.width(), 18), Qt::AlignCenter,
                     QStringLiteral("Corvane"));

    constexpr int kKeys = 3;
    const QColor keyColours[kKeys] = {QColor(200, 60, 50), QColor(220, 220, 224),
                                      QColor(220, 220, 224)};
    painter.setPen(QPen(QColor(10, 10, 14), 1));
    for (int key = 0; key < kKeys; ++key) {
        painter.setBrush(keyColours[key]);
        // The keys span x 66 to 136, which centres them on the body's middle at 101.
        painter.drawRoundedRect(QRectF(66 + key * 26, 84, 18, 9), 3, 3);
    }
}

}  // namespace

QPixmap LoadProductPicture()
{
    QPixmap picture(kProductPictureWidth, kProductPictureHeight);
    // A new pixmap's contents are undefined until it is filled.
    picture.fill(kBackground);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Order matters: the body goes over the inner ends of the cable and connector, and the
    // display, name and keys go on top of the body.
    DrawCable(painter);
    DrawConnector(painter);
    DrawShadowAndBody(painter);
    DrawDisplay(painter);
    DrawNameAndKeys(painter);
    return picture;
}

#include "controls/SliderCtrlDiamond.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QStyle>
#include <QStyleOptionSlider>
#include <array>

#include "controls/ColorLuma.h"
#include "controls/DiamondThumbStyle.h"
#include "resources/Bitmaps.h"
#include "resources/ResourceIds.h"

namespace {

constexpr QColor kThumbBase(200, 200, 240);
constexpr int kOutlineLuma = -333;
constexpr int kHighlightLuma = 500;
constexpr QColor kShadeFill(10, 10, 10);

// One-pixel checkerboard, one byte per row, most significant bit leftmost.
constexpr int kPatternSide = 8;
constexpr std::array<unsigned char, kPatternSide> kCheckerRows = {0x55, 0xAA, 0x55, 0xAA,
                                                                  0x55, 0xAA, 0x55, 0xAA};
constexpr int kPositionsPerAlphaTurn = 256;
constexpr qreal kOpaque = 255.0;

QColor AdjustLuma(const QColor& colour, int amount)
{
    const Rgb rgb{static_cast<std::uint8_t>(colour.red()),
                  static_cast<std::uint8_t>(colour.green()),
                  static_cast<std::uint8_t>(colour.blue())};
    const Rgb adjusted = ColorAdjustLuma(rgb, amount, true);
    return {adjusted.r, adjusted.g, adjusted.b};
}

// Set bits paint `set`, clear bits paint `clear`.
QImage MakeCheckerboard(const QColor& set, const QColor& clear)
{
    QImage bits(kPatternSide, kPatternSide, QImage::Format_Mono);
    for (int row = 0; row < kPatternSide; ++row) *bits.scanLine(row) = kCheckerRows[row];
    bits.setColorTable({clear.rgb(), set.rgb()});
    return bits.convertToFormat(QImage::Format_RGB32);
}

// The thumb's eight-cornered shape inside the rectangle left l, top t, right r, bottom b
// (right and bottom exclusive): 5 pixels narrower and 9 lower than the rectangle, each corner
// cut by a two-pixel diagonal.
QPolygon ThumbOutline(int l, int t, int r, int b)
{
    QPolygon outline;
    outline << QPoint(l + 2, t + 1) << QPoint(l, t + 3) << QPoint(l, b - 10) << QPoint(l + 2, b - 8)
            << QPoint(r - 7, b - 8) << QPoint(r - 5, b - 10) << QPoint(r - 5, t + 3)
            << QPoint(r - 7, t + 1);
    return outline;
}

// Remainder with the sign of the dividend, as the brush origin has always been computed.
int SignedRemainder(int value, int divisor)
{
    return value % divisor;
}

}  // namespace

CCDSliderCtrlDiamond::CCDSliderCtrlDiamond(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    // Hover changes the thumb's fill, so hovering must repaint.
    setAttribute(Qt::WA_Hover);
    // The style belongs to the slider: parented to it, it goes when the slider goes.
    auto* thumbStyle = new CDiamondThumbStyle;
    thumbStyle->setParent(this);
    setStyle(thumbStyle);
}

CCDSliderCtrlDiamond::~CCDSliderCtrlDiamond() = default;

void CCDSliderCtrlDiamond::InitThumbColors()
{
    m_crBase = kThumbBase;
    m_crHighlight = AdjustLuma(m_crBase, kHighlightLuma);
    m_crOutline = AdjustLuma(m_crBase, kOutlineLuma);
    m_brSolid = QBrush(m_crBase);
    m_brPattern = QBrush(MakeCheckerboard(m_crBase, m_crHighlight));
    update();
}

bool CCDSliderCtrlDiamond::ThumbHasState() const
{
    return hasFocus() || isSliderDown() || underMouse() || !isEnabled();
}

void CCDSliderCtrlDiamond::paintEvent(QPaintEvent*)
{
    m_bThumbDrawn = true;
    QPainter painter(this);
    // The picture covers the control from its top-left corner; the slider's own groove and
    // tick marks are never drawn.
    const QPixmap& background =
        LoadBitmapResource(m_bPlainBackground != 0 ? kBitmapSliderPlain : kBitmapSliderTicked);
    painter.drawPixmap(QPoint(0, 0), background, QRect(QPoint(0, 0), size()));

    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect thumb =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    DrawThumb(painter, thumb);
    if (m_bPlainBackground == 0) ShadeThumb(painter, thumb);
}

void CCDSliderCtrlDiamond::DrawThumb(QPainter& painter, const QRect& thumb)
{
    const int l = thumb.left();
    const int t = thumb.top();
    const int r = thumb.left() + thumb.width();
    const int b = thumb.top() + thumb.height();
    painter.save();
    if (ThumbHasState()) {
        painter.setBrush(m_brPattern);
        // The checkerboard is aligned to the thumb's right and top edges.
        painter.setBrushOrigin(SignedRemainder(r, kPatternSide), SignedRemainder(t, kPatternSide));
    } else {
        painter.setBrush(m_brSolid);
    }
    painter.setPen(QPen(m_crOutline.isValid() ? m_crOutline : QColor(Qt::black), 0));
    painter.drawPolygon(ThumbOutline(l, t, r, b));
    painter.restore();
}

void CCDSliderCtrlDiamond::ShadeThumb(QPainter& painter, const QRect& thumb)
{
    const int w = thumb.width() - 5;
    const int h = thumb.height() - 9;
    if (w < 2 || h < 2) return;  // nothing left to shade on a thumb this small

    QImage scratch(w, h, QImage::Format_RGB32);
    scratch.fill(Qt::black);
    {
        QPainter shape(&scratch);
        QPolygon outline;
        outline << QPoint(2, 0) << QPoint(0, 2) << QPoint(0, h - 2) << QPoint(2, h)
                << QPoint(w - 2, h) << QPoint(w, h - 2) << QPoint(w, 2) << QPoint(w - 2, 0);
        shape.setPen(QPen(Qt::black, 0));
        shape.setBrush(kShadeFill);
        shape.drawPolygon(outline);
    }
    // The position darkens the thumb: opacity (p mod 256) / 255, from clear at 0.
    const int alpha = ((sliderPosition() % kPositionsPerAlphaTurn) + kPositionsPerAlphaTurn) %
                      kPositionsPerAlphaTurn;
    painter.save();
    painter.setOpacity(alpha / kOpaque);
    painter.drawImage(QRect(thumb.left() + 1, thumb.top() + 2, w - 1, h - 1), scratch,
                      QRect(1, 1, w - 1, h - 1));
    painter.restore();
}

void CCDSliderCtrlDiamond::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_bThumbDrawn) {
        const NMTHUMBPOS notification{this, m_nId, NM_THUMBRELEASED, sliderPosition()};
        emit thumbReleased(notification);
        m_bThumbDrawn = false;
    }
    // The slider ends its drag only after the owner has heard of the release.
    QSlider::mouseReleaseEvent(event);
}

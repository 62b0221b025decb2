/*
 * Cuts picture strips into equally sized images and paints the one that fits the button's state,
 * with an optional caption over it. LoadBitmaps must set the normal picture's size before any
 * strip is cut, because AddToImageList measures strips by it. Painting then asks CurrentImageIndex
 * for a list entry. Until a load succeeds, only a frame filling the widget and the caption are
 * drawn.
 */
#include "controls/ImageTextButton.h"

#include <qdrawutil.h>
#include <QEvent>
#include <QPainter>

#include <algorithm>

#include "resources/Bitmaps.h"

namespace {

constexpr QColor kTextWithoutPictures(20, 20, 200);
constexpr QSize kSizeWithoutPictures(32, 32);
constexpr int kNormalImage = 0;
constexpr int kPressedImage = 1;
constexpr int kDisabledImage = 2;
constexpr int kImagesWithDisabled = 3;
// A caption written at a point runs on until the button's edge cuts it.
constexpr QSize kUnboundedText(4096, 4096);

}  // namespace

CImageTextButton::CImageTextButton(QWidget* parent) : QAbstractButton(parent) {}

CImageTextButton::~CImageTextButton() = default;

void CImageTextButton::AddToImageList(const QPixmap& picture)
{
    const int width = m_bmInfo.width();
    // The division drops a partial image at the end: with a normal width of 32, a strip of 64
    // gives two images and one of 40 gives one. A strip of 20 would give none, so the count is
    // raised to one.
    const int count = std::max(1, picture.width() / width);
    for (int index = 0; index < count; ++index) {
        // Each image has exactly the normal picture's size, whatever the source's height.
        QPixmap image(m_bmInfo);
        // A new QPixmap starts with undefined content, so the part that a shorter or narrower
        // source does not cover must be cleared first.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.drawPixmap(QPoint(0, 0), picture,
                           QRect(index * width, 0, width, m_bmInfo.height()));
        painter.end();
        m_imageList.push_back(image);
    }
}

void CImageTextButton::LoadBitmaps(int normalId, int pressedId)
{
    // The old images go before the new lookup, so a reload with an unknown normal picture leaves
    // the button without any.
    if (m_bImagesLoaded) {
        m_imageList.clear();
        m_bImagesLoaded = false;
    }
    const QPixmap& normal = LoadBitmapResource(normalId);
    if (normal.isNull()) return;
    m_bmInfo = normal.size();
    m_rcImage = QRect(QPoint(0, 0), m_bmInfo);
    AddToImageList(normal);
    const QPixmap& pressed = LoadBitmapResource(pressedId);
    if (!pressed.isNull()) AddToImageList(pressed);
    m_bImagesLoaded = true;
    update();
}

int CImageTextButton::CurrentImageIndex() const
{
    if (!m_bImagesLoaded) return -1;
    const int count = static_cast<int>(m_imageList.size());
    // Only a list of exactly three has a disabled image; a pressed strip three widths wide makes
    // four, and the normal image is shown instead.
    if (!isEnabled()) return count == kImagesWithDisabled ? kDisabledImage : kNormalImage;
    if (isDown()) return count >= 2 ? kPressedImage : kNormalImage;
    return kNormalImage;
}

QSize CImageTextButton::sizeHint() const
{
    return m_bImagesLoaded ? m_bmInfo : kSizeWithoutPictures;
}

void CImageTextButton::paintEvent(QPaintEvent*)
{
    if (m_bImagesLoaded && size() != m_bmInfo) {
        // The button takes its picture's size (and the top of its siblings) when it is drawn,
        // whatever size its owner gave it.
        resize(m_bmInfo);
        raise();
    }
    // Without pictures the frame and the centred caption follow the widget's current size.
    if (!m_bImagesLoaded) m_rcImage = rect();

    QPainter painter(this);
    qDrawWinButton(&painter, m_rcImage, palette(), true);

    QColor textColour = kTextWithoutPictures;
    const int image = CurrentImageIndex();
    if (image >= 0) {
        painter.drawPixmap(m_rcImage.topLeft(), m_imageList[static_cast<std::size_t>(image)]);
        textColour = isEnabled() ? m_crTextNormal : m_crTextDisabled;
    }

    if (m_strCaption.isEmpty()) return;
    painter.setPen(textColour);
    if (m_font) painter.setFont(*m_font);
    // A -1 in either coordinate is enough to select the formatted caption, so (-1, 5) is not used
    // as a point.
    if (m_ptText.x() != -1 && m_ptText.y() != -1) {
        // The point is the top-left corner of the caption.
        const QRect fromPoint(m_ptText, kUnboundedText);
        painter.drawText(fromPoint, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         m_strCaption);
    } else {
        painter.drawText(m_rcImage, m_nTextFormat, m_strCaption);
    }
}

void CImageTextButton::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    update();
}

void CImageTextButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) update();
}

#include "controls/CheckImageButton.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "resources/Bitmaps.h"
#include "resources/ResourceIds.h"

namespace {

constexpr int kStripFrames = 3;
constexpr QPoint kCaptionOrigin(25, 1);

}  // namespace

CCheckImageButton::CCheckImageButton(QWidget* parent) : QWidget(parent) {}

CCheckImageButton::~CCheckImageButton() = default;

void CCheckImageButton::LoadCheckImages()
{
    m_pImage.reset();
    const QPixmap& strip = LoadBitmapResource(kBitmapCheckStrip);
    if (strip.isNull()) return;
    m_nFrameHeight = strip.height();
    m_nFrameWidth = strip.width() / kStripFrames;
    m_pImage = std::make_unique<QPixmap>(strip);
}

int CCheckImageButton::GetCheck() const
{
    if (m_nCheck == kChecked || m_nCheck == kIndeterminate) return m_nCheck;
    return kUnchecked;
}

void CCheckImageButton::SetCheck(int check)
{
    if (check >= kUnchecked && check <= kIndeterminate) m_nCheck = check;
    update();
}

void CCheckImageButton::paintEvent(QPaintEvent*)
{
    if (!m_pImage) return;
    QPainter painter(this);
    // A value written directly out of range shows as unchecked rather than reading past the
    // strip.
    const int frame = isEnabled() ? GetCheck() : kIndeterminate;
    painter.drawPixmap(QPoint(0, 0), *m_pImage,
                       QRect(frame * m_nFrameWidth, 0, m_nFrameWidth, m_nFrameHeight));

    if (m_strCaption.isEmpty()) return;
    painter.setFont(m_font);
    const QFontMetrics metrics(m_font);
    // The caption sits on an opaque white cell whose top-left corner is the caption origin.
    const QRect cell(kCaptionOrigin,
                     QSize(metrics.horizontalAdvance(m_strCaption), metrics.height()));
    painter.fillRect(cell, Qt::white);
    painter.setPen(m_crText);
    painter.drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_strCaption);
}

void CCheckImageButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (m_bToggleOnClick) {
        if (m_nCheck == kChecked) {
            m_nCheck = kUnchecked;
        } else if (m_nCheck == kUnchecked) {
            m_nCheck = kChecked;
        }
    }
    emit clicked(m_nId);
    update();
    event->accept();
}

void CCheckImageButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is not a click: a double click toggles once.
    event->accept();
}

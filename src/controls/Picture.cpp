#include "controls/Picture.h"

#include <QByteArray>
#include <QPainter>
#include <QString>
#include <limits>
#include <new>
#include <utility>

#include "controls/MessageBoxes.h"

namespace {

constexpr char kPictureErrorCaption[] = "CPicture Error";
constexpr char kNoMemoryText[] = "Can not allocate enough memory\t";

}  // namespace

void CPicture::ShowError(const char* text) const
{
    ShowMessage(m_pOwner, QString::fromLatin1(text), QString::fromLatin1(kPictureErrorCaption),
                MessageButtons::Ok, MessageIcon::Stop);
}

bool CPicture::LoadFromMemory(const void* buffer, std::size_t size)
{
    m_pPicture.reset();
    if (buffer == nullptr || size == 0) return true;  // nothing to decode: no picture
    if (size > static_cast<std::size_t>(std::numeric_limits<qsizetype>::max())) {
        ShowError(kNoMemoryText);
        return false;
    }
    QByteArray copy;
    try {
        copy = QByteArray(static_cast<const char*>(buffer), static_cast<qsizetype>(size));
    } catch (const std::bad_alloc&) {
        ShowError(kNoMemoryText);
        return false;
    }
    QImage decoded;
    // The readers refuse pictures whose declared size exceeds their allocation limit, so a
    // corrupt header cannot make us allocate without bound.
    if (decoded.loadFromData(copy) && !decoded.isNull()) m_pPicture = std::move(decoded);
    return true;
}

bool CPicture::DrawInto(QPainter* pDC, const QRect& rect)
{
    if (pDC == nullptr || !m_pPicture) return false;
    if (!pDC->isActive()) {
        ShowError(kNoMemoryText);
        return false;
    }
    if (rect.isEmpty()) return true;  // a rectangle without area has nothing to show
    pDC->drawImage(rect, *m_pPicture);
    return true;
}

#include "autorun/DialogUnits.h"

#include <QFontMetrics>
#include <QString>
#include <algorithm>

namespace {

constexpr int kHorizontalUnitsPerChar = 4;
constexpr int kVerticalUnitsPerChar = 8;
constexpr int kLettersInAlphabet = 26;

// The average width of the letters a-z and A-Z, rounded to the nearest pixel: the width
// dialog layouts have always been measured with. Never below one pixel, so that a broken
// font cannot collapse the dialog.
int AverageLetterWidth(const QFontMetrics& metrics)
{
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const int total = metrics.horizontalAdvance(letters);
    return std::max(1, (total / kLettersInAlphabet + 1) / 2);
}

}  // namespace

CDialogUnits::CDialogUnits(const QFont& dialogFont)
    : CDialogUnits(AverageLetterWidth(QFontMetrics(dialogFont)),
                   std::max(1, QFontMetrics(dialogFont).height()))
{
}

CDialogUnits::CDialogUnits(int averageCharWidth, int charHeight)
    : m_nBaseX(averageCharWidth), m_nBaseY(charHeight)
{
}

int CDialogUnits::MapX(int dialogUnits) const
{
    return dialogUnits * m_nBaseX / kHorizontalUnitsPerChar;
}

int CDialogUnits::MapY(int dialogUnits) const
{
    return dialogUnits * m_nBaseY / kVerticalUnitsPerChar;
}

QRect CDialogUnits::MapDialogRect(const DialogItemRect& item) const
{
    return QRect(MapX(item.x), MapY(item.y), MapX(item.width), MapY(item.height));
}

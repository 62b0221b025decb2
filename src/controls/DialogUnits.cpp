#include "controls/DialogUnits.h"

#include <QFontMetrics>

namespace {
// Average character width is measured over the letters, as dialog managers do.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAlphabetLength = 52;
constexpr int kDialogFontPoints = 8;
}  // namespace

DialogUnits::DialogUnits(const QFont& dialogFont)
{
    const QFontMetrics metrics(dialogFont);
    m_nBaseWidth = (metrics.horizontalAdvance(QString::fromLatin1(kAlphabet)) / 26 + 1) / 2;
    m_nBaseHeight = metrics.height();
    static_assert(kAlphabetLength == 52);
}

QFont DialogUnits::DialogFont()
{
    // "MS Shell Dlg" is an alias for the desktop's sans-serif dialog face.
    QFont font(QStringLiteral("MS Shell Dlg"), kDialogFontPoints);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

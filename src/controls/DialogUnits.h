// Dialog layouts are given in dialog units: a quarter of the dialog font's average
// character width across, an eighth of its height down.
#pragma once

#include <QFont>
#include <QRect>

class DialogUnits {
public:
    explicit DialogUnits(const QFont& dialogFont);
    // The font dialogs are laid out with: the 8-point shell dialog face.
    static QFont DialogFont();

    int X(int dlu) const { return (dlu * m_nBaseWidth + 2) / 4; }
    int Y(int dlu) const { return (dlu * m_nBaseHeight + 4) / 8; }
    QRect Rect(int x, int y, int width, int height) const
    {
        return QRect(X(x), Y(y), X(width), Y(height));
    }

private:
    int m_nBaseWidth;
    int m_nBaseHeight;
};

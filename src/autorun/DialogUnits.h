// Converts dialog units, the font-relative measure the launcher's dialogs are laid out in,
// into pixels: one horizontal unit is a quarter of the font's average character width, one
// vertical unit an eighth of its height.
#pragma once

#include <QFont>
#include <QRect>

// A control's place in a dialog template, in dialog units.
struct DialogItemRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& dialogFont);
    CDialogUnits(int averageCharWidth, int charHeight);

    int BaseX() const { return m_nBaseX; }
    int BaseY() const { return m_nBaseY; }
    int MapX(int dialogUnits) const;
    int MapY(int dialogUnits) const;
    QRect MapDialogRect(const DialogItemRect& item) const;

private:
    int m_nBaseX;
    int m_nBaseY;
};

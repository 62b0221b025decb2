/*
 * Lays out a fixed-size box with an icon, two lines of text and an OK button that accepts the
 * dialog. The children belong to the dialog through their parent, and their places are given in
 * dialog units.
 */
#include "shell/AboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "controls/DialogUnits.h"
#include "resources/Bitmaps.h"

namespace {
constexpr int kIconSize = 32;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Zantrel"));
    // Must come before `du`, which is built from font().
    setFont(DialogUnits::DialogFont());
    const DialogUnits du(font());
    setFixedSize(du.X(235), du.Y(55));

    auto* icon = new QLabel(this);
    icon->setPixmap(ApplicationIcon().pixmap(kIconSize, kIconSize));
    // Only the position is in dialog units; the icon keeps its 32 pixels.
    icon->setGeometry(du.X(11), du.Y(17), kIconSize, kIconSize);

    auto* version = new QLabel(QStringLiteral("Corvane Power Meter II Version 1.1.0"), this);
    version->setGeometry(du.Rect(40, 10, 134, 8));
    auto* notice = new QLabel(QStringLiteral("Copyright (C) 2008 Quenmark"), this);
    notice->setGeometry(du.Rect(40, 25, 119, 8));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(du.Rect(178, 7, 50, 16));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

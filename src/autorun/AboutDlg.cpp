/*
 * Builds the fixed-size about box entirely in its constructor. The layout constants are in dialog
 * units, and the font set on the dialog is also the one CDialogUnits measures, so positions and
 * sizes follow the text. The widgets are children of the dialog, which deletes them.
 */
#include "autorun/AboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "autorun/AutorunResources.h"
#include "autorun/DialogUnits.h"

namespace {

// Template of dialog 100, in dialog units. The two texts reach up to the OK button, so
// that a wider substitute for the dialog font still fits.
constexpr DialogItemRect kAboutClient{0, 0, 235, 55};
// No size here: the icon's extent is kIconPixels, in pixels rather than dialog units.
constexpr DialogItemRect kIconPlace{11, 17, 0, 0};
// Ends at 40 + 136 = 176, two units before the button's left edge at 178.
constexpr DialogItemRect kVersionText{40, 10, 136, 10};
constexpr DialogItemRect kNoticeText{40, 25, 136, 10};
constexpr DialogItemRect kAboutOkButton{178, 7, 50, 16};
constexpr int kIconPixels = 32;

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("IDD_ABOUTBOX"));
    setWindowTitle(QString::fromLatin1(kAboutCaption));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QFont dialogFont(QString::fromLatin1(kDialogFontFace), kDialogFontPoints);
    // Lets Qt pick a sans-serif substitute when the named face is not installed.
    dialogFont.setStyleHint(QFont::SansSerif);
    setFont(dialogFont);
    const CDialogUnits units(dialogFont);

    auto* icon = new QLabel(this);
    icon->setPixmap(LoadAutorunIcon().pixmap(kIconPixels, kIconPixels));
    icon->setGeometry(units.MapX(kIconPlace.x), units.MapY(kIconPlace.y), kIconPixels, kIconPixels);

    auto* version = new QLabel(QString::fromLatin1(kAboutVersionText), this);
    version->setObjectName(QStringLiteral("IDC_VERSION"));
    version->setGeometry(units.MapDialogRect(kVersionText));
    auto* notice = new QLabel(QString::fromLatin1(kAboutNoticeText), this);
    notice->setObjectName(QStringLiteral("IDC_NOTICE"));
    notice->setGeometry(units.MapDialogRect(kNoticeText));

    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("IDOK"));
    ok->setGeometry(units.MapDialogRect(kAboutOkButton));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    const QRect client = units.MapDialogRect(kAboutClient);
    setFixedSize(client.size());
}

#include "autorun/AutorunDlg.h"

#include <QAction>
#include <QPainter>
#include <utility>

#include "autorun/AboutDlg.h"
#include "autorun/AutorunMessages.h"
#include "autorun/AutorunResources.h"
#include "autorun/DialogUnits.h"
#include "autorun/InstallerPath.h"
#include "autorun/ShellOpen.h"

namespace {

// Template of dialog 102, in dialog units.
constexpr DialogItemRect kDialogClient{0, 0, 163, 134};
constexpr DialogItemRect kInstallButton{7, 7, 149, 32};
constexpr DialogItemRect kOkButton{88, 41, 50, 16};
constexpr DialogItemRect kCancelButton{18, 41, 50, 16};

// The picture is placed in pixels, not dialog units.
constexpr QPoint kProductPicturePos(20, 98);
const QColor kBackgroundColour(100, 200, 100);

}  // namespace

CAutorunDlg::CAutorunDlg(QString launcherPath, QWidget* parent)
    : QDialog(parent),
      m_btnInstall(this),
      m_hIcon(LoadAutorunIcon()),
      m_bmProduct(LoadProductPicture()),
      m_strLauncherPath(std::move(launcherPath))
{
    setObjectName(QStringLiteral("IDD_AUTORUN_DIALOG"));
    setWindowTitle(QString::fromLatin1(kAutorunTitle));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowIcon(m_hIcon);

    QFont dialogFont(QString::fromLatin1(kDialogFontFace), kDialogFontPoints);
    dialogFont.setStyleHint(QFont::SansSerif);
    setFont(dialogFont);
    const CDialogUnits units(dialogFont);

    // The face name is kept as the launcher has always asked for it; when no font of that
    // name is installed a serif face stands in for it.
    m_fontButton = QFont(QString::fromLatin1(kInstallButtonFontFace), kInstallButtonFontPoints);
    m_fontButton.setStyleHint(QFont::Serif);
    m_btnInstall.setObjectName(QStringLiteral("IDC_INSTALL"));
    m_btnInstall.setFont(m_fontButton);
    m_btnInstall.setText(QString::fromLatin1(kInstallButtonText));
    m_btnInstall.setGeometry(units.MapDialogRect(kInstallButton));
    connect(&m_btnInstall, &QPushButton::clicked, this, &CAutorunDlg::OnInstall);

    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("IDOK"));
    ok->setGeometry(units.MapDialogRect(kOkButton));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("IDCANCEL"));
    cancel->setGeometry(units.MapDialogRect(kCancelButton));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // A dialog has no system menu of its own to extend here: the about item lives in the
    // dialog's context menu instead.
    auto* about = new QAction(QString::fromLatin1(kAboutMenuText), this);
    about->setObjectName(QStringLiteral("IDM_ABOUTBOX"));
    connect(about, &QAction::triggered, this, &CAutorunDlg::OnAbout);
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    setFixedSize(units.MapDialogRect(kDialogClient).size());
    m_btnInstall.setFocus();
}

void CAutorunDlg::OnInstall()
{
    if (!OpenWithDesktop(InstallerPathFor(m_strLauncherPath))) {
        ShowAutorunMessage(this, QString::fromLatin1(kSetupNotLoadedText));
    }
}

void CAutorunDlg::OnAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CAutorunDlg::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackgroundColour);
    painter.drawPixmap(kProductPicturePos, m_bmProduct);
}

#include "autorun/AutorunApp.h"

#include "autorun/AutorunDlg.h"
#include "autorun/AutorunResources.h"

namespace {

// Where settings of the launcher would live; it keeps none of its own.
constexpr char kSettingsOrganisation[] = "Local AppWizard-Generated Applications";

}  // namespace

CAutorunApp::CAutorunApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QString::fromLatin1(kAutorunTitle));
    setOrganizationName(QString::fromLatin1(kSettingsOrganisation));
    setWindowIcon(LoadAutorunIcon());
}

bool CAutorunApp::InitInstance()
{
    CAutorunDlg dialog;
    dialog.exec();
    return false;
}

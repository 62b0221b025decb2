#include "shell/ZantrelApp.h"

#include <QFileDialog>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QSaveFile>

#include "operations/PrintSettings.h"
#include "presentation/ZantrelView.h"
#include "resources/AppStrings.h"
#include "shell/AboutDlg.h"
#include "shell/MainFrame.h"
#include "shell/ZantrelDoc.h"

CZantrelApp::CZantrelApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setOrganizationName(QString::fromLatin1(kSettingsOrganisation));
    // No display name: the desktop would add it to the title of every window, and each
    // window's title bar reads exactly its own caption.
    setApplicationName(QString::fromLatin1(kApplicationTitle));
    setApplicationVersion(QString::fromLatin1(kApplicationVersion));
}

CZantrelApp::~CZantrelApp()
{
    // The sessions' logging runs end (and show their files) while the window still stands;
    // then the frame with the view, then the document with the bench.
    if (m_pDocument) m_pDocument->Bench().Close();
    m_pMainFrame.reset();
    m_pDocument.reset();
}

bool CZantrelApp::InitInstance(const QString& serial, bool allUnits)
{
    m_pDocument = std::make_unique<CZantrelDoc>();
    m_pDocument->Bench().SetNamedSerial(serial.toStdString());
    m_pDocument->Followed().SetNamedSerial(serial.toStdString());
    m_pView = new CZantrelView(m_pDocument->Followed(), m_pDocument->m_pSnapshot,
                               [this]() -> QPrinter& { return Printer(); });
    m_pMainFrame = std::make_unique<CMainFrame>(m_pView);
    connect(m_pMainFrame.get(), &CMainFrame::appAboutRequested, this, &CZantrelApp::OnAppAbout);
    connect(m_pMainFrame.get(), &CMainFrame::filePrintSetupRequested, this,
            &CZantrelApp::OnFilePrintSetup);
    connect(m_pMainFrame.get(), &CMainFrame::fileNewRequested, this, &CZantrelApp::OnFileNew);
    connect(m_pMainFrame.get(), &CMainFrame::fileOpenRequested, this, &CZantrelApp::OnFileOpen);
    connect(m_pMainFrame.get(), &CMainFrame::fileSaveRequested, this, &CZantrelApp::OnFileSave);
    connect(m_pView, &CZantrelView::documentTitleChosen, this, [this](const QString& title) {
        m_pDocument->SetTitle(title);
        m_pMainFrame->UpdateFrameTitle(title);
    });
    m_pView->OnInitialUpdate();
    // The units, once the window can show them: the bench looks at the device list and
    // starts connecting what it finds; the window follows one of them.
    m_pDocument->Bench().Start();
    m_pView->StartFollowing();
    m_pMainFrame->UpdateFrameTitle(m_pDocument->GetTitle());
    m_pMainFrame->show();
    if (allUnits) m_pMainFrame->OnViewAllUnits();
    return true;
}

QPrinter& CZantrelApp::Printer()
{
    if (!m_pPrinter) {
        m_pPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        LoadPrintSettings(*m_pPrinter);
    }
    return *m_pPrinter;
}

void CZantrelApp::OnAppAbout()
{
    CAboutDlg about(m_pMainFrame.get());
    about.exec();
}

void CZantrelApp::OnFilePrintSetup()
{
    QPageSetupDialog dialog(&Printer(), m_pMainFrame.get());
    if (dialog.exec() == QDialog::Accepted) SavePrintSettings(Printer());
}

void CZantrelApp::OnFileNew()
{
    // The single document is reinitialised; the view's set-up runs only once.
    m_pDocument->SetTitle(QString());
    m_pView->OnInitialUpdate();
    m_pMainFrame->UpdateFrameTitle(m_pDocument->GetTitle());
}

void CZantrelApp::OnFileOpen()
{
    const QString path = QFileDialog::getOpenFileName(m_pMainFrame.get());
    if (path.isEmpty()) return;
    // The document reads nothing from a file: opening just starts it afresh.
    OnFileNew();
}

void CZantrelApp::OnFileSave()
{
    const QString path = QFileDialog::getSaveFileName(m_pMainFrame.get());
    if (path.isEmpty()) return;
    // The document holds no data of its own, so a saved document is an empty file.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.commit();
}

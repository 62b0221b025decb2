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
    // The session's logging runs end (and show their files) while the window still stands;
    // then the frame with the view, then the document with the session.
    if (m_pDocument) m_pDocument->Session().Close();
    m_pMainFrame.reset();
    m_pDocument.reset();
}

bool CZantrelApp::InitInstance(const QString& serial)
{
    m_pDocument = std::make_unique<CZantrelDoc>();
    m_pDocument->Session().m_strNamedSerial = serial.toStdString();
    m_pView = new CZantrelView(m_pDocument->Session(), m_pDocument->m_pSnapshot,
                               [this]() -> QPrinter& { return Printer(); });
    m_pMainFrame = std::make_unique<CMainFrame>(*this, m_pView);
    connect(m_pView, &CZantrelView::documentTitleChosen, this, [this](const QString& title) {
        m_pDocument->SetTitle(title);
        m_pMainFrame->UpdateFrameTitle();
    });
    m_pView->OnInitialUpdate();
    m_pMainFrame->UpdateFrameTitle();
    m_pMainFrame->show();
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
    m_pMainFrame->UpdateFrameTitle();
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

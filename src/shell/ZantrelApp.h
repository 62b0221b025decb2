// The meter program's application object: settings location, the single document with its
// main frame and view, and the application-level commands (about, print set-up, new, open).
#pragma once

#include <QApplication>
#include <memory>

class CMainFrame;
class CZantrelDoc;
class CZantrelView;
class QPrinter;

class CZantrelApp : public QApplication {
    Q_OBJECT
public:
    CZantrelApp(int& argc, char** argv);
    ~CZantrelApp() override;

    // Creates document, frame and view, runs the view's initial update, starts the bench and
    // chooses the unit the window follows, and shows the frame. `serial` names the unit the
    // window is for (the bench then takes only that one); empty: any unit. `allUnits` opens
    // the All Units window too.
    bool InitInstance(const QString& serial = QString(), bool allUnits = false);

    CMainFrame* MainFrame() const { return m_pMainFrame.get(); }
    CZantrelView* View() const { return m_pView; }
    CZantrelDoc* Document() const { return m_pDocument.get(); }
    // The printer that print set-up configures and printing uses; its choices persist.
    QPrinter& Printer();

    void OnAppAbout();
    void OnFilePrintSetup();
    void OnFileNew();
    void OnFileOpen();
    void OnFileSave();

private:
    std::unique_ptr<CZantrelDoc> m_pDocument;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    CZantrelView* m_pView = nullptr;  // owned by the frame
    std::unique_ptr<QPrinter> m_pPrinter;
};

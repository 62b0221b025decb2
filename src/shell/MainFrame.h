// The main window: menu, accelerators, the two-button toolbar, the status bar with its
// lock-key indicators, the view in the middle, and the trace statistics and All Units windows
// beside it.
#pragma once

#include <QMainWindow>

class QAction;
class QLabel;
class QToolBar;
class CDialogMeasurementFunctions;
class CAllUnitsWindow;
class CDialogTraceStatistics;
class CZantrelView;
class KeyboardIndicators;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kInitialWidth = 768;
    static constexpr int kInitialHeight = 532;

    explicit CMainFrame(CZantrelView* view);

    QToolBar* ToolBar() const { return m_wndToolBar; }
    // Title bar: the document's title, a dash between blanks, the application title.
    void UpdateFrameTitle(const QString& documentTitle);

    // View > Trace Statistics: shows the statistics window (made the first time), or raises it.
    void OnViewTraceStatistics();
    CDialogTraceStatistics* TraceStatistics() const { return m_traceStatistics; }
    // View > Measurement Functions: shows the functions window (made the first time), or
    // raises it.
    void OnViewMeasurementFunctions();
    CDialogMeasurementFunctions* MeasurementFunctions() const { return m_measurementFunctions; }
    // View > All Units: shows the window of every unit of the bench (made the first time), or
    // raises it.
    void OnViewAllUnits();
    CAllUnitsWindow* AllUnits() const { return m_allUnits; }

signals:
    // Commands of the application, which the frame only offers.
    void appAboutRequested();
    void filePrintSetupRequested();
    void fileNewRequested();
    void fileOpenRequested();
    void fileSaveRequested();

private:
    void CreateMenuAndAccelerators();
    bool CreateToolBar();
    bool CreateStatusBar();
    // Shows the lock keys' state in the status bar.
    void UpdateIndicators();

    CZantrelView* m_pView;
    QToolBar* m_wndToolBar = nullptr;
    QAction* m_printAction = nullptr;
    QAction* m_aboutAction = nullptr;
    QAction* m_toolBarAction = nullptr;
    QAction* m_statusBarAction = nullptr;
    QLabel* m_capIndicator = nullptr;
    QLabel* m_numIndicator = nullptr;
    QLabel* m_scrlIndicator = nullptr;
    KeyboardIndicators* m_lockKeys = nullptr;  // owned by the frame
    CDialogTraceStatistics* m_traceStatistics = nullptr;  // owned by the frame
    CDialogMeasurementFunctions* m_measurementFunctions = nullptr;  // owned by the frame
    CAllUnitsWindow* m_allUnits = nullptr;                // owned by the frame
};

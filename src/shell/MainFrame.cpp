/*
 * Builds the main window around a view: menu, toolbar, status bar and the windows opened from the
 * View menu. Menu commands go to the view or to members of the frame. The statistics, functions
 * and units windows are created at the first request, bound to what the view follows at that
 * moment, and brought forward again at later requests. A KeyboardIndicators object drives the lock
 * key labels in the status bar.
 */
#include "shell/MainFrame.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "operations/DialogMeasurementFunctions.h"
#include "operations/DialogTraceStatistics.h"
#include "presentation/AllUnitsWindow.h"
#include "presentation/ZantrelView.h"
#include "resources/AppStrings.h"
#include "resources/Bitmaps.h"
#include "shell/KeyboardIndicators.h"

namespace {
constexpr int kToolBarBitmap = 128;
constexpr int kToolButtonWidth = 16;
constexpr int kToolButtonHeight = 15;

QIcon ToolBarIcon(int index)
{
    // The bitmap is a strip of pictures side by side: index 1 copies the 16 columns from x = 16.
    return QIcon(LoadBitmapResource(kToolBarBitmap)
                     .copy(index * kToolButtonWidth, 0, kToolButtonWidth, kToolButtonHeight));
}

// Status bar text, then the tooltip, as one prompt.
void SetPrompt(QAction* action, const QString& status, const QString& tip)
{
    action->setStatusTip(status);
    action->setToolTip(tip);
}
}  // namespace

CMainFrame::CMainFrame(CZantrelView* view) : m_pView(view)
{
    // A fixed-layout window: it can be minimised and resized but not maximised.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("QTS - ") + QString::fromLatin1(kApplicationTitle));
    setWindowIcon(ApplicationIcon());
    resize(kInitialWidth, kInitialHeight);

    // The main window takes ownership of its central widget, so the view is deleted with the
    // frame.
    setCentralWidget(m_pView);
    // This must run first: the toolbar step uses m_printAction, m_aboutAction and m_toolBarAction,
    // and the status bar step uses m_statusBarAction, all of which are created here.
    CreateMenuAndAccelerators();
    CreateToolBar();
    CreateStatusBar();
}

void CMainFrame::UpdateFrameTitle(const QString& documentTitle)
{
    setWindowTitle(documentTitle + QStringLiteral(" - ") +
                   QString::fromLatin1(kApplicationTitle));
}

void CMainFrame::OnViewTraceStatistics()
{
    // The recorder is looked up and connected only when the dialog is created. Connecting at every
    // request would add one more Refresh per tick each time the menu item is chosen.
    if (!m_traceStatistics) {
        TraceRecorder& trace = m_pView->Followed().Trace();
        m_traceStatistics = new CDialogTraceStatistics(trace.History(), this);
        // Every change of the trace (each tick, its end, a scroll) shows in the figures.
        connect(&trace, &TraceRecorder::traceChanged, m_traceStatistics,
                &CDialogTraceStatistics::Refresh);
    }
    m_traceStatistics->Refresh();
    m_traceStatistics->show();
    // show() does nothing for a window that is already visible; raise() and activateWindow() bring
    // it out from behind the others.
    m_traceStatistics->raise();
    m_traceStatistics->activateWindow();
}

void CMainFrame::OnViewMeasurementFunctions()
{
    if (!m_measurementFunctions)
        m_measurementFunctions =
            new CDialogMeasurementFunctions(m_pView->Followed(), this);
    // Refreshed at every request, so a dialog that was created earlier does not come back with old
    // figures.
    m_measurementFunctions->Refresh();
    m_measurementFunctions->show();
    m_measurementFunctions->raise();
    m_measurementFunctions->activateWindow();
}

void CMainFrame::OnViewAllUnits()
{
    // Like the other two windows, this one has the frame as its parent, which deletes it at the
    // end.
    if (!m_allUnits) m_allUnits = new CAllUnitsWindow(m_pView->Followed(), this);
    m_allUnits->show();
    m_allUnits->raise();
    m_allUnits->activateWindow();
}

void CMainFrame::CreateMenuAndAccelerators()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* print = file->addAction(QStringLiteral("&Print...\tCtrl+P"));
    // The text after the tab in the label is only displayed; this call is what makes the keys
    // work.
    print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    SetPrompt(print, QStringLiteral("Print the active document"), QStringLiteral("Print"));
    connect(print, &QAction::triggered, m_pView, &CZantrelView::OnFilePrint);

    QAction* preview = file->addAction(QStringLiteral("Print Pre&view"));
    SetPrompt(preview, QStringLiteral("Display full pages"), QStringLiteral("Print Preview"));
    connect(preview, &QAction::triggered, m_pView, &CZantrelView::OnFilePrintPreview);

    QAction* setup = file->addAction(QStringLiteral("P&rint Setup..."));
    SetPrompt(setup, QStringLiteral("Change the printer and printing options"),
              QStringLiteral("Print Setup"));
    connect(setup, &QAction::triggered, this, &CMainFrame::filePrintSetupRequested);

    QAction* exportTrace = file->addAction(QStringLiteral("&Export Trace..."));
    SetPrompt(exportTrace,
              QStringLiteral("Save the trace as a CSV file or as a picture of the plot"),
              QStringLiteral("Export Trace"));
    connect(exportTrace, &QAction::triggered, m_pView, &CZantrelView::OnExportTrace);

    file->addSeparator();
    QAction* exitAction = file->addAction(QStringLiteral("E&xit"));
    SetPrompt(exitAction, QStringLiteral("Quit the application; prompts to save documents"),
              QStringLiteral("Exit"));
    // Goes through close(), so Exit takes the same path as the window's close button, close event
    // included.
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    // Kept in a member because it becomes checkable only in CreateToolBar, once there is a toolbar
    // to show or hide.
    m_toolBarAction = viewMenu->addAction(QStringLiteral("&Toolbar"));
    SetPrompt(m_toolBarAction, QStringLiteral("Show or hide the toolbar"),
              QStringLiteral("Toggle ToolBar"));
    m_statusBarAction = viewMenu->addAction(QStringLiteral("&Status Bar"));
    SetPrompt(m_statusBarAction, QStringLiteral("Show or hide the status bar"),
              QStringLiteral("Toggle StatusBar"));
    QAction* statistics = viewMenu->addAction(QStringLiteral("T&race Statistics"));
    SetPrompt(statistics, QStringLiteral("Show the minimum, maximum, mean and spread of the trace"),
              QStringLiteral("Trace Statistics"));
    connect(statistics, &QAction::triggered, this, &CMainFrame::OnViewTraceStatistics);
    QAction* functions = viewMenu->addAction(QStringLiteral("&Measurement Functions"));
    SetPrompt(functions,
              QStringLiteral("Offsets, averaging, relative readings, hold and limits of the unit"),
              QStringLiteral("Measurement Functions"));
    connect(functions, &QAction::triggered, this, &CMainFrame::OnViewMeasurementFunctions);
    QAction* allUnits = viewMenu->addAction(QStringLiteral("&All Units"));
    SetPrompt(allUnits,
              QStringLiteral("Show every attached unit with its power, and figures between two units"),
              QStringLiteral("All Units"));
    connect(allUnits, &QAction::triggered, this, &CMainFrame::OnViewAllUnits);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* about = help->addAction(QStringLiteral("&About Zantrel..."));
    SetPrompt(about, QStringLiteral("Display program information, version number and copyright"),
              QStringLiteral("About"));
    connect(about, &QAction::triggered, this, &CMainFrame::appAboutRequested);
    // Print and About are kept for CreateToolBar, which puts these same actions on the toolbar. A
    // click there runs the connection made here, so the buttons need none of their own.
    m_aboutAction = about;
    m_printAction = print;

    // Accelerators without a menu item of their own.
    struct Accelerator {
        QKeySequence keys;
        // A pointer to a member function of the frame, which connect() accepts directly: Ctrl+N,
        // for instance, leads to fileNewRequested. A further accelerator needs only a row in the
        // table below.
        void (CMainFrame::*request)();
    };
    const Accelerator appAccelerators[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_N), &CMainFrame::fileNewRequested},
        {QKeySequence(Qt::CTRL | Qt::Key_O), &CMainFrame::fileOpenRequested},
        {QKeySequence(Qt::CTRL | Qt::Key_S), &CMainFrame::fileSaveRequested},
    };
    for (const Accelerator& accelerator : appAccelerators) {
        auto* action = new QAction(this);
        action->setShortcut(accelerator.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, accelerator.request);
        // An action's shortcut works only once the action is added to a widget; having the frame
        // as parent is not enough.
        addAction(action);
    }
    // Undo, cut, copy, paste and the pane keys reach no handler of the program; inside an
    // edit box the box's own editing keys apply.
}

bool CMainFrame::CreateToolBar()
{
    m_wndToolBar = new QToolBar(this);
    m_wndToolBar->setObjectName(QStringLiteral("toolbar"));
    m_wndToolBar->setIconSize(QSize(kToolButtonWidth, kToolButtonHeight));
    m_wndToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    // The icon belongs to the action, not to the button, so the menu item can show it as well.
    m_printAction->setIcon(ToolBarIcon(0));
    m_aboutAction->setIcon(ToolBarIcon(1));
    m_wndToolBar->addAction(m_printAction);
    m_wndToolBar->addAction(m_aboutAction);
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);

    m_toolBarAction->setCheckable(true);
    // Ticked before the connections are made, so this first change does not reach the toolbar.
    m_toolBarAction->setChecked(true);
    connect(m_toolBarAction, &QAction::toggled, m_wndToolBar, &QWidget::setVisible);
    // The two connections keep menu and toolbar in step: hiding the toolbar from its own context
    // menu also clears the tick. They do not chase each other, because toggled is emitted only
    // when the tick really changes.
    connect(m_wndToolBar, &QToolBar::visibilityChanged, m_toolBarAction, &QAction::setChecked);
    return true;
}

bool CMainFrame::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->showMessage(QStringLiteral("Ready"));
    // When a status tip or a timed message goes away, the text becomes empty and "Ready" is put
    // back. That showMessage emits messageChanged again, but with text, so the handler stops
    // there.
    connect(bar, &QStatusBar::messageChanged, this, [bar](const QString& text) {
        if (text.isEmpty()) bar->showMessage(QStringLiteral("Ready"));
    });
    const auto makeIndicator = [bar](const char* text) {
        auto* label = new QLabel(bar);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Reserves the width of the text plus 8 pixels, so the label keeps its place while the key
        // is off and its text is empty.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QLatin1String(text)) + 8);
        label->setAlignment(Qt::AlignCenter);
        // The text is kept apart from what the label shows, because UpdateIndicators blanks the
        // label and must find the word again.
        label->setProperty("indicatorText", QString::fromLatin1(text));
        bar->addPermanentWidget(label);
        return label;
    };
    m_capIndicator = makeIndicator("CAP");
    m_numIndicator = makeIndicator("NUM");
    m_scrlIndicator = makeIndicator("SCRL");

    m_statusBarAction->setCheckable(true);
    m_statusBarAction->setChecked(true);
    connect(m_statusBarAction, &QAction::toggled, bar, &QWidget::setVisible);

    m_lockKeys = new KeyboardIndicators(this);
    connect(m_lockKeys, &KeyboardIndicators::changed, this, &CMainFrame::UpdateIndicators);
    // The constructor of KeyboardIndicators reads the state before anyone is connected to
    // changed(), so the first state has to be fetched here. The labels and m_lockKeys must exist
    // by now.
    UpdateIndicators();
    return true;
}

void CMainFrame::UpdateIndicators()
{
    const LockKeyState state = m_lockKeys->State();
    const auto show = [](QLabel* label, bool on) {
        const QString text = on ? label->property("indicatorText").toString() : QString();
        // Sets the text only when it differs: if Caps Lock alone changed, the NUM and SCRL labels
        // are left untouched.
        if (label->text() != text) label->setText(text);
    };
    show(m_capIndicator, state.caps);
    show(m_numIndicator, state.num);
    show(m_scrlIndicator, state.scroll);
}

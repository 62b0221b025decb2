// The main view: the whole measurement state of the program, its fonts and child controls,
// the painting of the four panels, and the handlers of every command the view receives.
// Its member functions live in the files of their concern:
//   presentation/ZantrelView.cpp     construction, destruction, frame arrival
//   presentation/PanelPainting.cpp   OnDraw and the panel painters
//   presentation/TracePlot.cpp       PlotTrace, DrawTraceAxes
//   presentation/TraceCommands.cpp   trace timer, Play, Stop, Pause, slider release
//   operations/ViewLayout.cpp        OnInitialUpdate: fonts, controls, first connection
//   operations/ConnectUnit.cpp       ConnectUnit, OnConnectUnits
//   operations/UnitSetup.cpp         OnSetupUnit
//   operations/MeasurementLogging.cpp OnSaveMeasurementData and the logging runs
//   operations/Printing.cpp          OnFilePrint, OnFilePrintPreview, OnPrint
#pragma once

#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "link/DeviceDiscovery.h"
#include "link/DriskUSB.h"
#include "link/UnitParameterBlock.h"
#include "measurement/LogFormat.h"
#include "measurement/TraceHistory.h"

class QHeaderView;
class QLineEdit;
class QPainter;
class QPrinter;
class QStandardItemModel;
class CCheckImageButton;
class CCDSliderCtrlDiamond;
class CImageTextButton;
class CZantrelDoc;
class MeasurementLogging;
struct NMTHUMBPOS;
struct TracePlotGeometry;
struct UnitProperties;

// Child control identifiers of the view.
enum ViewControlId : int {
    kIdEditSerial = 101,
    kIdEditCalDate = 102,
    kIdEditFreqRange = 103,
    kIdEditResolution = 104,
    kIdEditFirmware = 105,
    kIdEditFrequency = 106,
    kIdEditCableLoss = 107,
    kIdEditSaveRate = 108,
    kIdSetupUnit = 109,
    kIdShowDbm = 110,
    kIdShowWatt = 111,
    kIdEditPowerDbm = 201,
    kIdEditPowerWatt = 202,
    kIdEditTempC = 203,
    kIdEditTempF = 204,
    kIdTraceTimer = 205,
    kIdSliderTrace = 206,
    kIdPlay = 207,
    kIdStop = 208,
    kIdPause = 209,
    kIdEditPeriod = 210,
    kIdTraceWindow = 211,
    kIdConnectUnits = 212,
    kIdSaveData = 214,
    kIdHeader = 215,
};

// The plot window: shows the picture PlotTrace last built, in one piece.
class CTraceWindow : public QWidget {
    Q_OBJECT
public:
    // The plot covers the whole window, so a new plot repaints the window alone and never
    // the view underneath (which would plot again).
    explicit CTraceWindow(QWidget* parent = nullptr) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void ShowPlot(const QPixmap& plot);
    const QPixmap& Plot() const { return m_plot; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_plot;
};

class CZantrelView : public QWidget, public TraceHistory, public IUnitFrameOwner {
    Q_OBJECT
public:
    using CColumnInfo = LogColumnInfo;

    explicit CZantrelView(CZantrelDoc& document, QWidget* parent = nullptr);
    ~CZantrelView() override;

    CZantrelDoc& GetDocument() const { return m_document; }

    // Set-up when the document is first shown; later calls only rename the document.
    void OnInitialUpdate();

    // Connection.
    bool ConnectUnit();
    void OnConnectUnits();

    // Frames from the link, on the interface thread, each with its own copy of the bytes.
    void OnUnitFrame(const std::vector<std::uint8_t>& frame);

    // Painting.
    void OnDraw(QPainter& dc);
    void PlotTrace();

    // Trace commands and the one-second tick.
    void OnTracePlay();
    void OnTraceStop();
    void OnTracePause();
    void OnTraceSliderReleased(const NMTHUMBPOS& position);
    void OnTimer(int timerId);
    bool IsTraceTimerActive() const { return m_traceTimer.isActive(); }

    // Unit set-up and logging.
    void OnSetupUnit();
    void OnSaveMeasurementData();

    // Printing.
    void OnFilePrint();
    void OnFilePrintPreview();
    void OnPrint(QPainter& dc, const QRect& rectDraw);

    // The link calls these from its worker thread.
    bool IsFrameWindowAlive() const override;
    void PostUnitFrame(unsigned message, std::vector<std::uint8_t> frame) override;

    // ---- Link and connection ----
    CDriskUSB m_unit;
    std::atomic<bool> m_bConnected{false};

    // ---- Unit properties ----
    QString m_strSerial = QStringLiteral("227700");
    QString m_strUnitManufacturer;
    QString m_strCalDate = QStringLiteral("AUG-18-2007");
    QString m_strFreqRange = QStringLiteral("700 - 2700");
    QString m_strResolution = QStringLiteral("0.1");
    QString m_strFirmware = QStringLiteral("0.00");

    // ---- Unit settings mirrored in the view ----
    int m_nFrequency = 0;
    QString m_strFrequency = QStringLiteral("1700");
    double m_dCableLoss = 0.0;
    QString m_strCableLoss = QStringLiteral("0");
    double m_dModulation = 0.0;
    QString m_strModulation = QStringLiteral("0");
    std::array<std::uint8_t, 3> m_unitParamHead{};
    bool m_bShowDbm = false;
    bool m_bShowWatt = false;
    bool m_bLowFreqCal = false;
    QString m_strSaveRate = QStringLiteral("1.0");

    // ---- Reading display state ----
    double m_dShownPower = 0.0;
    double m_dShownTemp = 25.0;
    int m_nBatteryGap = 72;
    bool m_bLimitBlink = false;
    bool m_bBatteryBlink = false;
    std::array<std::uint8_t, 4096> m_frame{};
    int m_nFrameLen = 0;

    // ---- Trace axis titles (the trace history itself is the TraceHistory base) ----
    QString m_strTimeAxis = QStringLiteral("Second");
    QString m_strPowerAxis = QStringLiteral("dBm");

    // ---- Log header columns (each run builds its own list; this is the latest) ----
    std::mutex m_columnsLock;
    std::vector<CColumnInfo> m_columns;

    // ---- Fonts ----
    QFont m_fontDigits;
    QFont m_fontTitle;
    QFont m_fontStatus;
    QFont m_fontLabel;

    // ---- Child controls (owned by the view as their parent) ----
    QHeaderView* m_header = nullptr;
    QStandardItemModel* m_headerModel = nullptr;
    QLineEdit* m_editSerial = nullptr;
    QLineEdit* m_editCalDate = nullptr;
    QLineEdit* m_editFreqRange = nullptr;
    QLineEdit* m_editResolution = nullptr;
    QLineEdit* m_editFirmware = nullptr;
    CImageTextButton* m_btnConnect = nullptr;
    CImageTextButton* m_btnSaveData = nullptr;
    QLineEdit* m_editFrequency = nullptr;
    QLineEdit* m_editCableLoss = nullptr;
    QLineEdit* m_editSaveRate = nullptr;
    QLineEdit* m_editPowerDbm = nullptr;
    QLineEdit* m_editPowerWatt = nullptr;
    QLineEdit* m_editTempC = nullptr;
    QLineEdit* m_editTempF = nullptr;
    CImageTextButton* m_btnSetupUnit = nullptr;
    CCheckImageButton* m_chkShowDbm = nullptr;
    CCheckImageButton* m_chkShowWatt = nullptr;
    CCDSliderCtrlDiamond* m_sliderTrace = nullptr;
    CImageTextButton* m_btnPlay = nullptr;
    CImageTextButton* m_btnStop = nullptr;
    CImageTextButton* m_btnPause = nullptr;
    QLineEdit* m_editPeriod = nullptr;
    CTraceWindow* m_wndTrace = nullptr;

    // How the operator picks one of several units; empty: the selection dialog.
    UnitChooser m_unitChooser;

    // Logging runs started from this view; stopped and waited for when the view goes.
    std::unique_ptr<MeasurementLogging> m_pLogging;
    // The logging runs, made on first use.
    MeasurementLogging& Logging();
    // The monotonic clock the setup command's acknowledgement waits are measured with;
    // empty: std::chrono::steady_clock. Tests put in one that runs faster.
    std::function<std::chrono::steady_clock::time_point()> m_setupClock;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Panel painters; each returns the right and bottom edge of its panel.
    QPoint DrawUnitProperties(QPainter& dc);
    QPoint DrawUnitSetup(QPainter& dc, int top);
    QPoint DrawMeasurementData(QPainter& dc, int left);
    QPoint DrawTraceData(QPainter& dc, int left, int top);
    void DrawThermometerNeedle(QPainter& dc);
    void DrawLimitAlarm(QPainter& dc, int titleWidth);
    int DrawPanelTitle(QPainter& dc, const QString& title, int x, int y);
    void DrawPanelFrame(QPainter& dc, int titleX, int titleWidth, int top, int left, int right,
                        int bottom);
    void DrawTraceAxes(QPainter& dc, const TracePlotGeometry& geometry);
    void RefreshShownValues();
    void TakeSnapshot(const QPixmap& viewPicture);
    void CreateFonts();
    void CreateControls();
    void PlaceSetupControls();
    void BeginRunningTrace();
    void EndTraceTimer();
    void SetSliderPosition(int position);
    void ApplyUnitProperties(const UnitProperties& properties);
    void CloseUnit();

    CZantrelDoc& m_document;
    bool m_bInitialised = false;
    std::atomic<bool> m_bWindowAlive{true};
    QTimer m_traceTimer;
    QPixmap m_viewPicture;  // off-screen picture of the view, reused between paints
};

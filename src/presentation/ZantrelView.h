// The main view: the window onto the unit it follows among the bench's. It shows the four
// panels, turns the operator's commands into calls on the followed unit's session, and the
// notices of its own operations into message boxes. It keeps no measurement state of its own
// beyond what it shows.
//
// Painting only copies: the static art is drawn once into a picture of the view, each part
// of the measurement panel into a picture of its own when its shown value changes, and the
// plot when the trace changes. A new reading repaints only the parts it changed, at most
// kMostRepaintsPerSecond times a second.
//
// Its member functions live in the files of their concern:
//   presentation/ZantrelView.cpp       construction, readings, connection, repaint pacing
//   presentation/ViewLayout.cpp        OnInitialUpdate: fonts, controls and their places
//   presentation/PanelPainting.cpp     the view's pictures and paintEvent
//   presentation/TracePlot.cpp         PlotTrace, DrawTracePlot, DrawTraceAxes
//   presentation/ViewCommands.cpp      connect, setup, logging, trace commands, notices
//   presentation/ViewPrinting.cpp      OnFilePrint, OnFilePrintPreview, OnPrint
//   presentation/ViewExport.cpp        OnExportTrace, ExportTrace, TracePlotImage
#pragma once

#include <QElapsedTimer>
#include <QFont>
#include <QPixmap>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "measurement/MeasurementDisplay.h"
#include "operations/DialogExportTrace.h"
#include "operations/TraceExportFile.h"
#include "session/FollowedUnit.h"

class QHeaderView;
class QLineEdit;
class QPainter;
class QPrinter;
class QStandardItemModel;
class BusyIndicator;
class CCheckImageButton;
class CCDSliderCtrlDiamond;
class CImageTextButton;
class LatencyProbe;
struct NMTHUMBPOS;
struct TracePlotGeometry;

// Child control identifiers of the view. Each control is named after its kind and its id
// ("edit106", "button212", "check110", "slider206", "trace211", "header215"): the view keeps
// its controls to itself, and whoever needs one outside it finds it by that name.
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
    // The plot covers the whole window, so a new plot repaints the window alone.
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

class CZantrelView : public QWidget {
    Q_OBJECT
public:
    using CColumnInfo = LogColumnInfo;
    using PrinterSource = std::function<QPrinter&()>;
    using FileOpener = std::function<void(const QString& path)>;

    // Repaints for new readings are paced to the display, never more often than this.
    static constexpr int kMostRepaintsPerSecond = 60;

    // `unit` is the unit the window follows (the document's); `snapshot` is where the picture
    // of the trace area is kept for printing (the document's); `printer` gives the program's
    // printer with its stored set-up.
    CZantrelView(FollowedUnit& unit, std::unique_ptr<QPixmap>& snapshot, PrinterSource printer,
                 QWidget* parent = nullptr);
    ~CZantrelView() override;

    FollowedUnit& Followed() const { return m_followed; }

    // Set-up when the document is first shown: fonts, controls and their places; later calls
    // only name the document again.
    void OnInitialUpdate();

    // ---- Commands, forwarded to the session ----
    // Start-up, once the bench has looked at the device list: follows the named unit, the
    // only one, or the one the operator picks.
    void StartFollowing();
    bool ConnectUnit();
    void OnConnectUnits();
    void OnSetupUnit();
    void OnSaveMeasurementData();
    void OnTracePlay();
    void OnTraceStop();
    void OnTracePause();
    void OnTraceSliderReleased(const NMTHUMBPOS& position);
    // The trace timer's tick (the timer is the session's).
    void OnTimer(int timerId);
    bool IsTraceTimerActive() const { return m_followed.Trace().IsTimerActive(); }

    // ---- What the session tells ----
    // A new reading: works out what the measurement panel shows and repaints what changed.
    void OnUnitFrame(const MeterReading& reading);

    // ---- Painting ----
    // Rebuilds the plot picture from the session's trace.
    void PlotTrace();
    // Draws the plot of the session's trace, 510 x 235 in the painter's units, on any device.
    void DrawTracePlot(QPainter& dc) const;
    // Paints the whole view (what the screen shows, without the child controls).
    void OnDraw(QPainter& dc);

    // ---- Printing ----
    void OnFilePrint();
    void OnFilePrintPreview();
    void OnPrint(QPainter& dc, const QRect& rectDraw);
    // Takes the picture of the trace area (from (225, 185) to the bottom-right corner) into
    // the snapshot that printing reads.
    void TakeSnapshot();

    // ---- Trace export ----
    // Asks where to and in which form, and for a CSV file which samples, then exports.
    void OnExportTrace();
    // Writes the trace to `path`: CSV rows of the chosen samples, or the plot as the window
    // draws it (PNG at twice its size, SVG). A failure is told in a message box; no partial
    // file is left. True when the file was written.
    bool ExportTrace(const QString& path, TraceExportFormat format, TraceExportRange range);
    // The plot as the window draws it, `scale` times its size.
    QImage TracePlotImage(int scale) const;

    // ---- What the view shows ----
    // The measurement panel as last worked out: what its parts show, the values they show
    // and the blink phases.
    struct ShownMeasurement {
        MeasurementDisplay display;
        double power = 0.0;         // dBm on the faces
        double temperature = 25.0;  // °C the needle points at
        int batteryGap = kBatteryGaugeSpan;  // empty part of the gauge, pixels
        DisplayBlink blink;
    };
    ShownMeasurement MeasurementPanel() const;
    // Repaints asked for so far (for measurements of the pacing).
    int RepaintCount() const { return m_nRepaints; }

    // Who opens a finished log file; empty: the desktop's default application.
    void SetLogFileOpener(FileOpener opener) { m_openLogFile = std::move(opener); }

signals:
    // The view names its document ("QTS"), as the title bar shows it.
    void documentTitleChosen(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Layout (ViewLayout.cpp).
    void CreateFonts();
    void CreateControls();
    void PlaceSetupControls();
    void PlaceTraceControls();

    // The channel of the unit to follow: the named one, the only one, or the one the operator
    // picks in the selection dialog (the first when the choice is cancelled); 0 when none.
    int ChooseUnit();

    // What the session tells.
    void OnConnectionChanged(bool connected);
    void OnStateChanged();
    void OnFirstReading(double power, double temperature);
    void OnNotice(const SessionNotice& notice);
    void OnBusyChanged(bool busy, const QString& text);
    void OnLogColumnsChanged();
    void OnLogFileFinished(const QString& path);
    void OnTraceChanged(TraceEvent event, bool ended);

    // Shown values.
    void ShowPropertyBoxes();
    void ShowSetupPlaceholders();
    // The setup boxes and checks from the unit's settings.
    void ShowUnitSettings();
    // Works out the measurement panel for a reading (none: no reading yet) and repaints the
    // parts that changed.
    void RefreshMeasurementDisplay(const std::optional<MeterReading>& reading);
    // Works out the measurement panel for a reading and keeps it, advancing the blinks;
    // gives the parts whose picture must be built anew.
    unsigned UpdateMeasurementDisplay(const std::optional<MeterReading>& reading);
    void SetSliderPosition(int position);

    // Pictures (PanelPainting.cpp).
    void BuildBackground();
    void BuildMeasurementParts(unsigned parts);
    int DrawPanelTitle(QPainter& dc, const QString& title, int x, int y) const;
    void DrawPanelFrame(QPainter& dc, int titleX, int titleWidth, int top, int left, int right,
                        int bottom) const;
    void DrawMeasurementFrame(QPainter& dc) const;
    void DrawThermometerNeedle(QPainter& dc) const;
    void DrawTraceAxes(QPainter& dc, const TracePlotGeometry& geometry) const;
    QRect MeasurementPartRect(MeasurementPart part) const;

    // Repaint pacing.
    void RequestRepaint(const QRegion& region);
    void FlushRepaint();

    FollowedUnit& m_followed;
    // The unit's settings the setup boxes show (none: placeholders), so that a change of
    // the unit's link alone leaves what the operator typed in the boxes alone.
    std::optional<std::pair<std::string, UnitParameterBlock>> m_shownSettings;
    std::unique_ptr<QPixmap>& m_snapshot;
    PrinterSource m_printer;
    bool m_bInitialised = false;
    std::unique_ptr<BusyIndicator> m_busy;

    // ---- Shown state ----
    QString m_strFreqRange = QStringLiteral("700 - 2700");
    QString m_strResolution = QStringLiteral("0.1");
    QString m_strCableLoss = QStringLiteral("0");
    QString m_strSaveRate = QStringLiteral("1.0");
    double m_dShownPower = 0.0;
    double m_dShownTemp = 25.0;
    int m_nBatteryGap = 72;
    bool m_bLimitBlink = false;
    bool m_bBatteryBlink = false;
    QString m_strTimeAxis = QStringLiteral("Second");
    QString m_strPowerAxis = QStringLiteral("dBm");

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

    // Opens a finished log file; empty: with the desktop's default application.
    FileOpener m_openLogFile;

    MeasurementDisplay m_display;
    QPixmap m_background;  // the view without the measurement panel's moving parts
    QPixmap m_batteryPicture;
    QPixmap m_dbmFacePicture;
    QPixmap m_wattFacePicture;
    QPixmap m_thermometerPicture;
    int m_nMeasurementTitleWidth = 0;  // width of "Measurement Data" in the title font

    std::unique_ptr<LatencyProbe> m_latencyProbe;  // only for the benchmark

    QRegion m_pendingRepaint;
    QTimer m_repaintTimer;
    QElapsedTimer m_sinceRepaint;
    int m_nRepaints = 0;
};

// The view's set-up when it is first shown: fonts, child controls and their places.
#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>

#include "controls/CheckImageButton.h"
#include "controls/ImageTextButton.h"
#include "controls/SliderCtrlDiamond.h"
#include "presentation/ZantrelView.h"
#include "resources/AppStrings.h"

namespace {

// The program's fonts name the face "Aerial"; the family hint decides what stands in for it.
// The metric-compatible Liberation faces come next so that texts measure as the layout
// expects on every machine.
QFont FaceWithHint(QFont::StyleHint hint)
{
    QFont font;
    font.setFamilies({QStringLiteral("Aerial"), hint == QFont::Serif
                                                    ? QStringLiteral("Liberation Serif")
                                                    : QStringLiteral("Liberation Sans")});
    // Qt turns to the hint when none of the families named above is installed.
    font.setStyleHint(hint);
    return font;
}

// A font given by the height of its whole character cell and its average character width.
QFont MakeFont(int cellHeight, int averageWidth, bool bold, QFont::StyleHint hint)
{
    // Qt sizes fonts by em, not by cell height, so the font is measured at a probe size first and
    // then scaled to the wanted cell.
    QFont font = FaceWithHint(hint);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    constexpr int kProbeSize = 100;
    font.setPixelSize(kProbeSize);
    const QFontMetrics probe(font);
    // If the probe of 100 pixels is 115 high, a cell of 30 gives 30 * 100 / 115 = 26 pixels. The
    // inner max prevents a division by zero, the outer one a size of 0, which Qt refuses.
    const int pixelSize = std::max(1, cellHeight * kProbeSize / std::max(1, probe.height()));
    font.setPixelSize(pixelSize);
    // A width of 0 keeps the face's natural width.
    if (averageWidth > 0) {
        const int natural = QFontMetrics(font).averageCharWidth();
        // The stretch is a percentage of the natural width, so that is measured at the final size
        // and before any stretch is set: 15 wanted over 13 natural gives 115. The clamp keeps to
        // the range QFont accepts.
        if (natural > 0) font.setStretch(std::clamp(averageWidth * 100 / natural, 1, 4000));
    }
    return font;
}

// A size in points follows the screen's resolution, whereas MakeFont() fixes the size in pixels.
QFont MakePointFont(int points, QFont::StyleHint hint)
{
    QFont font = FaceWithHint(hint);
    font.setPointSize(points);
    return font;
}

// Makes a box owned by its parent, with the control id in its object name so that it can be found
// by it.
QLineEdit* MakeEdit(QWidget* parent, int id, bool bordered, const QFont& font, bool readOnly)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("edit%1").arg(id));
    edit->setFrame(bordered);
    edit->setFont(font);
    edit->setReadOnly(readOnly);
    // A read-only box never takes the focus; an editable one takes it by a click but not by the
    // Tab key.
    edit->setFocusPolicy(readOnly ? Qt::NoFocus : Qt::ClickFocus);
    edit->setTextMargins(0, 0, 0, 0);
    // The box has no area until one of the placing methods gives it a geometry. The first-reading
    // boxes are never given one here, which keeps them out of sight.
    edit->setGeometry(QRect());
    return edit;
}

}  // namespace

// Builds the view once, in a fixed order: fonts before the controls that use them, controls before
// the methods that place or fill them. The title is announced on every call.
void CZantrelView::OnInitialUpdate()
{
    emit documentTitleChosen(QString::fromLatin1(kDocumentTitle));
    // A new document on the single view sends a second initial update; the controls and the
    // session run already.
    if (m_bInitialised) return;

    CreateFonts();
    CreateControls();
    BuildBackground();
    PlaceTraceControls();
    ShowPropertyBoxes();
    // The set of changed parts is not needed, because the next line builds all of them.
    UpdateMeasurementDisplay(m_followed.LatestReading());
    BuildMeasurementParts(kPartAll);
    // From here on the handlers of readings, connection and state changes may touch the controls;
    // until now they return early.
    m_bInitialised = true;

    PlaceSetupControls();
    // Without a unit the setup boxes show their placeholders.
    if (m_followed.IsConnected())
        ShowUnitSettings();
    else
        ShowSetupPlaceholders();
    PlotTrace();
}

// The three big fonts are given as cell height and average width in pixels, such as 20 by 10; the
// label font is given in points.
void CZantrelView::CreateFonts()
{
    // Family hint of the big fonts: a roman (serif) face.
    m_fontDigits = MakeFont(30, 15, true, QFont::Serif);
    m_fontTitle = MakeFont(20, 10, true, QFont::Serif);
    m_fontStatus = MakeFont(18, 9, true, QFont::Serif);
    m_fontLabel = MakePointFont(10, QFont::SansSerif);
}

// Creates every child with the view as parent, so they are destroyed with it, and connects the
// buttons and the slider. Most places are set later, by the Place methods and ShowPropertyBoxes().
void CZantrelView::CreateControls()
{
    // A header view does not take ownership of its model, so the view is made the model's parent.
    m_headerModel = new QStandardItemModel(0, 0, this);
    m_header = new QHeaderView(Qt::Horizontal, this);
    m_header->setObjectName(QStringLiteral("header%1").arg(kIdHeader));
    m_header->setModel(m_headerModel);
    m_header->setGeometry(QRect());

    m_editSerial = MakeEdit(this, kIdEditSerial, false, m_fontLabel, true);
    m_editCalDate = MakeEdit(this, kIdEditCalDate, false, m_fontLabel, true);
    m_editFreqRange = MakeEdit(this, kIdEditFreqRange, false, m_fontLabel, true);
    m_editResolution = MakeEdit(this, kIdEditResolution, false, m_fontLabel, true);
    m_editFirmware = MakeEdit(this, kIdEditFirmware, false, m_fontLabel, true);

    // The caption doubles as the tool tip. A button takes no focus, so a click on it leaves the
    // cursor in the box being edited.
    const auto makeButton = [this](int id, const char* text, int normal, int pressed) {
        auto* button = new CImageTextButton(this);
        button->setObjectName(QStringLiteral("button%1").arg(id));
        button->setText(QString::fromLatin1(text));
        button->setToolTip(QString::fromLatin1(text));
        button->setFocusPolicy(Qt::NoFocus);
        button->LoadBitmaps(normal, pressed);
        return button;
    };
    m_btnConnect = makeButton(kIdConnectUnits, "Connect Units", 148, 147);
    connect(m_btnConnect, &QAbstractButton::clicked, this, &CZantrelView::OnConnectUnits);
    m_btnSaveData = makeButton(kIdSaveData, "Save Measurement Data", 152, 151);
    connect(m_btnSaveData, &QAbstractButton::clicked, this, &CZantrelView::OnSaveMeasurementData);

    m_editFrequency = MakeEdit(this, kIdEditFrequency, true, m_fontLabel, false);
    m_editCableLoss = MakeEdit(this, kIdEditCableLoss, true, m_fontLabel, false);
    m_editSaveRate = MakeEdit(this, kIdEditSaveRate, true, m_fontLabel, false);
    // The first-reading boxes exist but are never seen.
    m_editPowerDbm = MakeEdit(this, kIdEditPowerDbm, true, m_fontDigits, false);
    m_editPowerWatt = MakeEdit(this, kIdEditPowerWatt, true, m_fontDigits, false);
    m_editTempC = MakeEdit(this, kIdEditTempC, true, m_fontLabel, false);
    m_editTempF = MakeEdit(this, kIdEditTempF, true, m_fontLabel, false);

    m_btnSetupUnit = makeButton(kIdSetupUnit, "Setup Unit", 132, 131);
    connect(m_btnSetupUnit, &QAbstractButton::clicked, this, &CZantrelView::OnSetupUnit);

    // Screen readers get the longer text as the accessible name, while the short caption goes to
    // the control itself. The check mark is written straight into m_nCheck, hence the explicit
    // update().
    const auto makeCheck = [this](int id, const char* text, const char* caption, bool checked) {
        auto* check = new CCheckImageButton(this);
        check->setObjectName(QStringLiteral("check%1").arg(id));
        check->setAccessibleName(QString::fromLatin1(text));
        check->m_font = QFont(QStringLiteral("Arial"), 9);
        check->LoadCheckImages();
        check->m_bToggleOnClick = true;
        check->setEnabled(true);
        check->m_strCaption = QString::fromLatin1(caption);
        check->m_nCheck = checked ? 1 : 0;
        check->update();
        return check;
    };
    // Starting values for the check boxes; OnInitialUpdate() soon sets them again from the unit,
    // or clears them when none is connected.
    const UnitProperties settings = m_followed.State().properties;
    m_chkShowDbm = makeCheck(kIdShowDbm, "Show dBM", "dBm", settings.showDbm);
    m_chkShowWatt = makeCheck(kIdShowWatt, "Show Watt", "Watt", settings.showWatt);

    m_sliderTrace = new CCDSliderCtrlDiamond(this);
    m_sliderTrace->setObjectName(QStringLiteral("slider%1").arg(kIdSliderTrace));
    m_sliderTrace->InitThumbColors();
    // One scale serves both directions: the trace's progress is shown on it, and a released
    // thumb's position is handed to the trace.
    m_sliderTrace->setRange(0, 100);
    m_sliderTrace->m_bPlainBackground = 1;
    // No control of the view is a tab stop; a click still gives the slider the focus.
    m_sliderTrace->setFocusPolicy(Qt::ClickFocus);
    // The trace scrolls when the thumb is let go, not while it is being dragged.
    connect(m_sliderTrace, &CCDSliderCtrlDiamond::thumbReleased, this,
            &CZantrelView::OnTraceSliderReleased);

    m_btnPlay = makeButton(kIdPlay, "Play", 144, 143);
    connect(m_btnPlay, &QAbstractButton::clicked, this, &CZantrelView::OnTracePlay);
    m_btnStop = makeButton(kIdStop, "Stop", 146, 145);
    connect(m_btnStop, &QAbstractButton::clicked, this, &CZantrelView::OnTraceStop);
    m_btnPause = makeButton(kIdPause, "Pause", 142, 141);
    connect(m_btnPause, &QAbstractButton::clicked, this, &CZantrelView::OnTracePause);

    m_editPeriod = MakeEdit(this, kIdEditPeriod, true, m_fontLabel, false);
    // The box starts with the trace's current period; OnTracePlay() reads it back from here.
    m_editPeriod->setText(QString::number(m_followed.Trace().History().m_nTracePeriod));

    m_wndTrace = new CTraceWindow(this);
    m_wndTrace->setObjectName(QStringLiteral("trace%1").arg(kIdTraceWindow));
}

// Lays out one row from left to right, each place following from the text widths before it, so a
// change of font or text moves everything behind it. The plot window alone has a fixed place.
void CZantrelView::PlaceTraceControls()
{
    // Right of the Trace Data title and the period label, measured in their fonts.
    constexpr int kLeft = 235;
    constexpr int kTop = 153;
    const int titleWidth =
        QFontMetrics(m_fontTitle, this).horizontalAdvance(QStringLiteral("Trace Data"));
    const int labelWidth =
        QFontMetrics(m_fontLabel, this).horizontalAdvance(QStringLiteral("Set Period (Second)"));
    // With a title of 110 and a label of 120 pixels, x1 is 235 + 110 + 54 = 399, the period box
    // spans 521 to 569, and the buttons begin at x2 = 399 + 120 + 54 = 573.
    const int x1 = kLeft + titleWidth + 54;
    // Two pixels lower and four less high than the buttons, so box and buttons share the same
    // centre line.
    m_editPeriod->setGeometry(x1 + labelWidth + 2, kTop + 12, 48, 20);
    m_editPeriod->show();
    const int x2 = x1 + labelWidth + 54;
    m_btnPlay->setGeometry(x2, kTop + 10, 24, 24);
    // Buttons are 24 wide and step by 25, which leaves one pixel between neighbours.
    m_btnStop->setGeometry(x2 + 25, kTop + 10, 24, 24);
    m_btnPause->setGeometry(x2 + 50, kTop + 10, 24, 24);
    m_sliderTrace->setGeometry(x2 + 75, kTop + 10, 100, 24);
    m_wndTrace->setGeometry(234, 187, 510, 235);
    // The controls have different types, and the braced list needs one common pointer type, hence
    // the casts.
    for (QWidget* control :
         {static_cast<QWidget*>(m_btnPlay), static_cast<QWidget*>(m_btnStop),
          static_cast<QWidget*>(m_btnPause), static_cast<QWidget*>(m_sliderTrace),
          static_cast<QWidget*>(m_wndTrace)})
        control->show();
    m_btnConnect->setGeometry(191, 126, 32, 32);
    m_btnConnect->show();
}

// Called after the measurement parts are built. The vertical places are fixed numbers;
// horizontally, the frequency and save rate boxes follow the width of their labels.
void CZantrelView::PlaceSetupControls()
{
    // Measured with the view's own font, not the label font.
    const QFontMetrics metrics(font());
    // One pixel above and one below the text line; shared by the three edit boxes so that they
    // look alike.
    const int boxHeight = metrics.height() + 2;

    // A label 100 pixels wide puts the box at x = 115.
    m_editFrequency->setGeometry(metrics.horizontalAdvance(QStringLiteral("Frequency (MHz):")) + 15,
                                 200, 50, boxHeight);
    m_editFrequency->show();

    m_editCableLoss->setGeometry(12, 242, 50, boxHeight);
    m_editCableLoss->show();

    m_chkShowDbm->setGeometry(15, 329, 100, 20);
    m_chkShowDbm->show();
    m_chkShowWatt->setGeometry(15, 351, 100, 20);
    m_chkShowWatt->show();

    m_btnSetupUnit->setGeometry(191, 339, 32, 32);
    m_btnSetupUnit->show();

    // The box starts with the stored rate; OnSaveMeasurementData() parses whatever it holds when a
    // run is started.
    m_editSaveRate->setText(m_strSaveRate);
    m_editSaveRate->setGeometry(metrics.horizontalAdvance(QStringLiteral("File Save Rate:")) + 12,
                                378, 50, boxHeight);
    m_editSaveRate->show();

    m_btnSaveData->setGeometry(191, 387, 32, 32);
    m_btnSaveData->show();
}

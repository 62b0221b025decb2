/*
 * Shows and edits one channel's settings and figures without keeping a copy of them: they are read
 * from MeterOperations whenever they are shown. A control's signal goes through ChangeCorrection
 * or ChangeFunctions, which fetch the whole settings, change one field, hand them back and show
 * what is then in force. The other way, signals from FollowedUnit and MeterOperations lead either
 * to Refresh, which shows settings and figures at once, or to RefreshSoon, which gathers a burst
 * into one ShowFigures. ShowSettings silences the controls while it sets them, so the two
 * directions do not feed each other.
 */
#include "operations/DialogMeasurementFunctions.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "controls/MessageBoxes.h"
#include "measurement/FunctionTexts.h"
#include "session/FollowedUnit.h"

namespace {

// No offset table is anywhere near this big; a larger file is not one.
constexpr qint64 kLargestTableFile = 1 << 20;
// Counts both ways from zero: the boxes for the reference and the limits take -200 to 200 dBm.
constexpr double kLargestLevelDbm = 200.0;
constexpr int kRelativeFontPixels = 32;

// The range lies evenly about zero. The box rounds to its two decimals, so setting 1.234 leaves
// 1.23 in it; a value outside the range is moved to the nearer end.
QDoubleSpinBox* MakeLevelBox(double range, const char* suffix, QWidget* parent)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(-range, range);
    box->setDecimals(2);
    box->setSuffix(QString::fromLatin1(suffix));
    box->setKeyboardTracking(false);  // a value counts once it is entered, not per key
    return box;
}

// Standard strings are read as UTF-8, which is also what toStdString() writes, so a table's file
// name with accents comes back unchanged.
QString Text(const std::string& text)
{
    return QString::fromUtf8(text);
}

// The figures may be shown ten times a second; a text that has not changed is left alone and
// causes no new layout.
void SetTextIfChanged(QLabel* label, const QString& text)
{
    if (label->text() != text) label->setText(text);
}

}  // namespace

// Keeps references to the unit and its operations, so both must outlive the window. The controls
// are built before any signal is connected, because each refresh writes to them.
CDialogMeasurementFunctions::CDialogMeasurementFunctions(FollowedUnit& unit, QWidget* parent)
    : QDialog(parent), m_unit(unit), m_meter(unit.Operations())
{
    setModal(false);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    BuildControls();

    // Single-shot, so the timer rests while nothing changes; RefreshSoon starts it again.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshIntervalMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &CDialogMeasurementFunctions::ShowFigures);
    // The figures move with the readings; the settings change only when somebody changes them.
    connect(&m_unit, &FollowedUnit::readingChanged, this, &CDialogMeasurementFunctions::RefreshSoon);
    connect(&m_unit, &FollowedUnit::stateChanged, this, &CDialogMeasurementFunctions::RefreshSoon);
    connect(&m_unit, &FollowedUnit::followChanged, this,
            &CDialogMeasurementFunctions::OnFollowChanged);
    connect(&m_meter, &MeterOperations::changed, this, &CDialogMeasurementFunctions::OnMeterChanged);
    // The signal reports later changes only, so the first filling is done by hand.
    OnFollowChanged();
}

// Creates the controls group by group, lays them out and connects them at the end. The parent
// widgets own everything made here; the members only point to it.
void CDialogMeasurementFunctions::BuildControls()
{
    // Gives back the box for the window's layout and its grid for the controls inside.
    const auto group = [this](const char* title) {
        auto* box = new QGroupBox(QString::fromLatin1(title), this);
        auto* grid = new QGridLayout(box);
        return std::pair{box, grid};
    };
    const auto label = [this](const char* text) { return new QLabel(QString::fromLatin1(text), this); };
    // A push button in a QDialog is an auto-default button unless told otherwise, and Return in a
    // number box could then press it.
    const auto button = [this](const char* text) {
        auto* pushButton = new QPushButton(QString::fromLatin1(text), this);
        pushButton->setAutoDefault(false);
        return pushButton;
    };

    auto [offsetBox, offsetGrid] = group("Offset");
    m_chkOffset = new QCheckBox(QStringLiteral("On"), this);
    m_chkOffset->setObjectName(QStringLiteral("offsetOn"));
    m_editOffset = MakeLevelBox(kLargestOffsetDb, " dB", this);
    m_editOffset->setObjectName(QStringLiteral("offset"));
    offsetGrid->addWidget(m_editOffset, 0, 0);
    offsetGrid->addWidget(m_chkOffset, 0, 1);

    auto [tableBox, tableGrid] = group("Offset Table");
    m_btnLoadTable = button("Load...");
    m_btnLoadTable->setObjectName(QStringLiteral("loadTable"));
    m_lblTable = new QLabel(this);
    m_lblTable->setObjectName(QStringLiteral("table"));
    m_lblTableOffset = new QLabel(this);
    m_lblTableOffset->setObjectName(QStringLiteral("tableOffset"));
    m_chkTable = new QCheckBox(QStringLiteral("On"), this);
    m_chkTable->setObjectName(QStringLiteral("tableOn"));
    tableGrid->addWidget(m_btnLoadTable, 0, 0);
    tableGrid->addWidget(m_lblTable, 0, 1);
    tableGrid->addWidget(m_chkTable, 0, 2);
    tableGrid->addWidget(m_lblTableOffset, 1, 0, 1, 3);

    auto [averageBox, averageGrid] = group("Averaging");
    m_spinAverage = new QSpinBox(this);
    m_spinAverage->setObjectName(QStringLiteral("average"));
    // The least count is 1, where the average is the reading itself.
    m_spinAverage->setRange(1, kMostAveragedReadings);
    m_spinAverage->setKeyboardTracking(false);
    averageGrid->addWidget(label("Readings:"), 0, 0);
    averageGrid->addWidget(m_spinAverage, 0, 1);

    auto [relativeBox, relativeGrid] = group("Relative");
    m_chkRelative = new QCheckBox(QStringLiteral("On"), this);
    m_chkRelative->setObjectName(QStringLiteral("relativeOn"));
    m_btnSetReference = button("Set Reference");
    m_btnSetReference->setObjectName(QStringLiteral("setReference"));
    m_editReference = MakeLevelBox(kLargestLevelDbm, " dBm", this);
    m_editReference->setObjectName(QStringLiteral("reference"));
    m_lblRelative = new QLabel(this);
    m_lblRelative->setObjectName(QStringLiteral("relative"));
    QFont large = m_lblRelative->font();
    large.setPixelSize(kRelativeFontPixels);
    large.setBold(true);
    m_lblRelative->setFont(large);
    m_lblRelative->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room is kept for the widest text expected. The window's size follows its layout, so without
    // this it could change width as digits come and go.
    m_lblRelative->setMinimumWidth(QFontMetrics(large).horizontalAdvance(QStringLiteral("-000.00 dB")));
    relativeGrid->addWidget(label("Reference:"), 0, 0);
    relativeGrid->addWidget(m_editReference, 0, 1);
    relativeGrid->addWidget(m_btnSetReference, 0, 2);
    relativeGrid->addWidget(m_chkRelative, 0, 3);
    relativeGrid->addWidget(m_lblRelative, 1, 0, 1, 4);

    auto [holdBox, holdGrid] = group("Hold");
    m_lblMinimum = new QLabel(this);
    m_lblMinimum->setObjectName(QStringLiteral("minimum"));
    m_lblMaximum = new QLabel(this);
    m_lblMaximum->setObjectName(QStringLiteral("maximum"));
    m_btnResetHold = button("Reset");
    m_btnResetHold->setObjectName(QStringLiteral("resetHold"));
    holdGrid->addWidget(label("Min:"), 0, 0);
    holdGrid->addWidget(m_lblMinimum, 0, 1);
    holdGrid->addWidget(label("Max:"), 0, 2);
    holdGrid->addWidget(m_lblMaximum, 0, 3);
    holdGrid->addWidget(m_btnResetHold, 0, 4);

    auto [limitsBox, limitsGrid] = group("Limits");
    m_editUpper = MakeLevelBox(kLargestLevelDbm, " dBm", this);
    m_editUpper->setObjectName(QStringLiteral("upper"));
    m_editLower = MakeLevelBox(kLargestLevelDbm, " dBm", this);
    m_editLower->setObjectName(QStringLiteral("lower"));
    m_chkLimits = new QCheckBox(QStringLiteral("On"), this);
    m_chkLimits->setObjectName(QStringLiteral("limitsOn"));
    m_lblVerdict = new QLabel(this);
    m_lblVerdict->setObjectName(QStringLiteral("verdict"));
    QFont verdict = m_lblVerdict->font();
    verdict.setBold(true);
    // Gives 24 pixels. The multiplication has to come first, as 3 / 4 alone is 0 in integers.
    verdict.setPixelSize(kRelativeFontPixels * 3 / 4);
    m_lblVerdict->setFont(verdict);
    m_lblVerdict->setAlignment(Qt::AlignCenter);
    m_lblVerdict->setMinimumWidth(QFontMetrics(verdict).horizontalAdvance(QStringLiteral("FAIL  ")));
    m_lblFailures = new QLabel(this);
    m_lblFailures->setObjectName(QStringLiteral("failures"));
    m_btnClearFailures = button("Clear");
    m_btnClearFailures->setObjectName(QStringLiteral("clearFailures"));
    limitsGrid->addWidget(label("Upper:"), 0, 0);
    limitsGrid->addWidget(m_editUpper, 0, 1);
    limitsGrid->addWidget(label("Lower:"), 1, 0);
    limitsGrid->addWidget(m_editLower, 1, 1);
    limitsGrid->addWidget(m_chkLimits, 0, 2);
    // Spans both limit rows, so the verdict stands beside the upper and the lower box.
    limitsGrid->addWidget(m_lblVerdict, 0, 3, 2, 1);
    limitsGrid->addWidget(m_lblFailures, 1, 2);
    limitsGrid->addWidget(m_btnClearFailures, 1, 4);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the button box reports it as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    for (QWidget* box : {offsetBox, tableBox, averageBox, relativeBox, holdBox, limitsBox})
        layout->addWidget(box);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Connected only now, because building changes values too: setRange above lifts the averaging
    // box from 0 to 1, and that would have been sent to the meter as an operator's change.
    connect(m_chkOffset, &QCheckBox::toggled, this,
            [this](bool on) { ChangeCorrection([on](PowerCorrection& c) { c.offsetOn = on; }); });
    connect(m_editOffset, &QDoubleSpinBox::valueChanged, this, [this](double db) {
        ChangeCorrection([db](PowerCorrection& c) { c.offsetDb = db; });
    });
    // An empty table cannot be switched on; the ShowSettings that ends ChangeCorrection then takes
    // the tick away again.
    connect(m_chkTable, &QCheckBox::toggled, this, [this](bool on) {
        ChangeCorrection([on](PowerCorrection& c) { c.tableOn = on && !c.table.empty(); });
    });
    connect(m_spinAverage, &QSpinBox::valueChanged, this, [this](int count) {
        ChangeCorrection([count](PowerCorrection& c) { c.averageCount = count; });
    });
    connect(m_chkRelative, &QCheckBox::toggled, this, [this](bool on) {
        ChangeFunctions([on](ReadingFunctionSettings& f) { f.relativeOn = on; });
    });
    connect(m_editReference, &QDoubleSpinBox::valueChanged, this, [this](double dbm) {
        ChangeFunctions([dbm](ReadingFunctionSettings& f) { f.referenceDbm = dbm; });
    });
    connect(m_chkLimits, &QCheckBox::toggled, this, [this](bool on) {
        ChangeFunctions([on](ReadingFunctionSettings& f) { f.limitsOn = on; });
    });
    connect(m_editUpper, &QDoubleSpinBox::valueChanged, this, [this](double dbm) {
        ChangeFunctions([dbm](ReadingFunctionSettings& f) { f.upperLimitDbm = dbm; });
    });
    connect(m_editLower, &QDoubleSpinBox::valueChanged, this, [this](double dbm) {
        ChangeFunctions([dbm](ReadingFunctionSettings& f) { f.lowerLimitDbm = dbm; });
    });
    connect(m_btnLoadTable, &QPushButton::clicked, this, &CDialogMeasurementFunctions::OnLoadTable);
    connect(m_btnSetReference, &QPushButton::clicked, this,
            &CDialogMeasurementFunctions::OnSetReference);
    // Without a unit there is nothing to reset, and the click passes without a message. Clearing
    // the failures below does the same.
    connect(m_btnResetHold, &QPushButton::clicked, this, [this] {
        if (Channel() != 0) m_meter.ResetHold(Channel(), m_unit.GetOrigin());
    });
    connect(m_btnClearFailures, &QPushButton::clicked, this, [this] {
        if (Channel() != 0) m_meter.ClearFailures(Channel(), m_unit.GetOrigin());
    });
}

// Asked anew at each use and not stored, so the controls act on whichever unit is followed at that
// moment.
int CDialogMeasurementFunctions::Channel() const
{
    return m_unit.Channel();
}

// Another unit brings other settings as well as other figures, so both are shown without waiting
// for the timer.
void CDialogMeasurementFunctions::OnFollowChanged()
{
    Refresh();
}

// Changes of other channels are passed over. A Math change touches the figures alone and can wait
// for the timer; any other kind may have altered settings, so everything is shown at once.
void CDialogMeasurementFunctions::OnMeterChanged(const MeterChange& change)
{
    if (change.index != Channel()) return;
    if (change.what == MeterChange::What::Math) {
        RefreshSoon();
        return;
    }
    Refresh();
}

// Reads the correction in force, lets the caller alter a local copy and sends the copy back whole.
// An entered offset of 1.5 dB thus changes offsetDb and returns the table and the averaging count
// as they were. Channel 0 is tested before SetCorrection is called, and the copy is then dropped.
void CDialogMeasurementFunctions::ChangeCorrection(const std::function<void(PowerCorrection&)>& change)
{
    PowerCorrection correction = m_meter.Correction(Channel());
    change(correction);
    if (Channel() == 0 ||
        m_meter.SetCorrection(Channel(), correction, m_unit.GetOrigin()) != MeterFailure::None)
        ShowMessage(this, QStringLiteral("No Corvane Connected!"), windowTitle());
    // What is in force, whatever was refused.
    ShowSettings();
}

// Works like ChangeCorrection on the block's settings. Only a missing unit and OutOfRange bring a
// message; after any other failure the controls are just set back to the settings in force, except
// a number box that still has the focus.
void CDialogMeasurementFunctions::ChangeFunctions(
    const std::function<void(ReadingFunctionSettings&)>& change)
{
    ReadingFunctionSettings settings = m_meter.Functions(Channel()).settings;
    change(settings);
    if (Channel() == 0) {
        ShowMessage(this, QStringLiteral("No Corvane Connected!"), windowTitle());
    } else if (m_meter.SetFunctions(Channel(), settings, m_unit.GetOrigin()) ==
               MeterFailure::OutOfRange) {
        ShowMessage(this, QStringLiteral("The upper limit lies below the lower limit."),
                    windowTitle());
    }
    ShowSettings();
}

// Each check leaves its reason in one string, and an empty string means the table is good. Nothing
// reaches the meter before the whole file has been parsed, so a bad file leaves the former table
// in force.
bool CDialogMeasurementFunctions::LoadTableFile(const QString& path)
{
    QFile file(path);
    QString problem;
    OffsetTableFile table;
    if (!file.open(QIODevice::ReadOnly)) {
        // The size is checked before readAll, so a huge file picked by mistake is never read into
        // memory. The limit is 1,048,576 bytes, and a file of exactly that size still passes.
        problem = file.errorString();
    } else if (file.size() > kLargestTableFile) {
        problem = QStringLiteral("the file is too large to be an offset table");
    } else {
        table = ParseOffsetTableFile(file.readAll().toStdString());
        problem = QString::fromStdString(table.problem);
    }
    if (!problem.isEmpty()) {
        ShowMessage(this, QStringLiteral("The offset table ") + QFileInfo(path).fileName() +
                              QStringLiteral(" is not taken: ") + problem + QLatin1Char('.'),
                    windowTitle());
        return false;
    }
    // Starts from the correction in force, so the fixed offset and the averaging stay as they are.
    // Table, name and switch go over in one call, and the table is never in force under the former
    // name.
    PowerCorrection correction = m_meter.Correction(Channel());
    correction.table = table.table;
    correction.tableOn = true;
    // The folder is left out: /data/cable.csv is remembered and shown as cable.csv.
    correction.tableName = QFileInfo(path).fileName().toStdString();
    if (Channel() == 0 ||
        m_meter.SetCorrection(Channel(), correction, m_unit.GetOrigin()) != MeterFailure::None) {
        ShowMessage(this, QStringLiteral("No Corvane Connected!"), windowTitle());
        return false;
    }
    return true;
}

// An empty path means the operator cancelled. The result of the loading is not needed, because
// LoadTableFile shows its own messages.
void CDialogMeasurementFunctions::OnLoadTable()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Load Offset Table"), QString(),
        QStringLiteral("Offset tables (*.csv);;All Files (*)"));
    if (!path.isEmpty()) LoadTableFile(path);
}

// The meter takes the reading itself; the label here may be up to one timer interval behind. A
// missing unit and a refusal by the meter give the same message.
void CDialogMeasurementFunctions::OnSetReference()
{
    if (Channel() == 0 ||
        m_meter.SetReferenceFromPresent(Channel(), m_unit.GetOrigin()) != MeterFailure::None)
        ShowMessage(this, QStringLiteral("There is no present reading to take as the reference."),
                    windowTitle());
}

// Writes the settings in force into the controls. It is also called after a refused change, so
// that a check box does not go on showing a state the meter did not take.
void CDialogMeasurementFunctions::ShowSettings()
{
    const PowerCorrection correction = m_meter.Correction(Channel());
    const ReadingFunctionSettings functions = m_meter.Functions(Channel()).settings;
    // Setting a control tells nobody; a box with the focus keeps what the operator types.
    const auto check = [](QCheckBox* box, bool on) {
        // Silent until the lambda ends. Otherwise setChecked would emit toggled, and the change
        // would go back to the meter and lead here again.
        const QSignalBlocker quiet(box);
        box->setChecked(on);
    };
    // Serves both kinds of spin box. Without the blocker, an offset of 1.234 dB set elsewhere
    // would be rounded to 1.23 by the box and sent back to the meter as a new setting.
    const auto number = [](auto* box, auto value) {
        if (box->hasFocus()) return;
        const QSignalBlocker quiet(box);
        box->setValue(value);
    };
    check(m_chkOffset, correction.offsetOn);
    number(m_editOffset, correction.offsetDb);
    check(m_chkTable, correction.tableOn);
    // Without a table there is nothing to switch on.
    m_chkTable->setEnabled(!correction.table.empty());
    number(m_spinAverage, correction.averageCount);
    check(m_chkRelative, functions.relativeOn);
    number(m_editReference, functions.referenceDbm);
    check(m_chkLimits, functions.limitsOn);
    number(m_editUpper, functions.upperLimitDbm);
    number(m_editLower, functions.lowerLimitDbm);
    // Reads, for example, "cable.csv (12 points)". The number is put into the second part before
    // the two are joined, so a percent sign in the file name is not taken for a place marker.
    SetTextIfChanged(m_lblTable, correction.table.empty()
                                     ? QStringLiteral("No table")
                                     : Text(correction.tableName) +
                                           QStringLiteral(" (%1 points)").arg(correction.table.size()));
}

// A running timer is not started again, so a steady stream of readings cannot put the display off
// for ever. With readings at 0, 30 and 60 ms the first starts the timer, and at about 100 ms the
// figures are shown once, as they are then. A hidden window starts no timer.
void CDialogMeasurementFunctions::RefreshSoon()
{
    if (isVisible() && !m_refreshTimer.isActive()) m_refreshTimer.start();
}

// Unlike RefreshSoon it works at once, and on a hidden window too.
void CDialogMeasurementFunctions::Refresh()
{
    ShowSettings();
    ShowFigures();
}

// Asks the meter for every figure anew and leaves the settings' controls alone, so it can run
// often without disturbing an entry. The channel is fetched once, so that all figures belong to
// the same one.
void CDialogMeasurementFunctions::ShowFigures()
{
    const int channel = Channel();
    const PowerCorrection correction = m_meter.Correction(channel);
    double offset = 0.0;
    // Stays empty without a table or when the meter refuses, so the 0.0 above is never shown as if
    // it were a real offset.
    const std::optional<double> tableOffset =
        !correction.table.empty() && m_meter.TableOffset(channel, offset) == MeterFailure::None
            ? std::optional<double>(offset)
            : std::nullopt;
    const std::optional<ChannelStatus> status = m_meter.Status(channel);
    // Named after its unit, which the serial number of its identity may name anew.
    const QString title = status ? QStringLiteral("Measurement Functions - %1 (channel %2)")
                                       .arg(Text(status->unit.serial))
                                       .arg(status->channel)
                                 : QStringLiteral("Measurement Functions");
    if (windowTitle() != title) setWindowTitle(title);
    // Without a unit the frequency reads 0 MHz.
    const int frequency = status ? status->unit.properties.frequencyMHz : 0;
    SetTextIfChanged(m_lblTableOffset, QStringLiteral("Offset at %1 MHz: ").arg(frequency) +
                                           Text(LevelText(tableOffset, "dB")));

    BlockValue value;
    // The value is filled only when Fetch succeeds, so everything below looks at this flag before
    // using it.
    const bool present = channel != 0 && m_meter.Fetch(channel, value) == MeterFailure::None;
    SetTextIfChanged(m_lblRelative, Text(LevelText(present ? value.relative : std::nullopt, "dB")));
    // The held minimum and maximum come with the block's state and not with the reading, so they
    // are shown even when there is no present reading.
    const BlockFunctions functions = m_meter.Functions(channel);
    SetTextIfChanged(m_lblMinimum, Text(LevelText(functions.minimum, "dBm")));
    SetTextIfChanged(m_lblMaximum, Text(LevelText(functions.maximum, "dBm")));

    // There are verdicts besides Pass and Fail; for those the style is emptied and the label takes
    // its normal colour.
    const LimitVerdict verdict =
        VerdictOf(functions.settings.limitsOn, present, functions.latestFails);
    SetTextIfChanged(m_lblVerdict, Text(VerdictText(verdict)));
    const QString colour = verdict == LimitVerdict::Pass   ? QStringLiteral("color: #008000;")
                           : verdict == LimitVerdict::Fail ? QStringLiteral("color: #D00000;")
                                                           : QString();
    // Setting a style sheet makes Qt style the label anew, so it is done only when the colour
    // changes.
    if (m_lblVerdict->styleSheet() != colour) m_lblVerdict->setStyleSheet(colour);
    SetTextIfChanged(m_lblFailures, QStringLiteral("Failures: %1").arg(functions.failures));
}

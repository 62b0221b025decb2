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
#include <QSpinBox>
#include <QVBoxLayout>

#include "controls/MessageBoxes.h"
#include "measurement/FunctionTexts.h"
#include "session/FollowedUnit.h"

namespace {

// No offset table is anywhere near this big; a larger file is not one.
constexpr qint64 kLargestTableFile = 1 << 20;
constexpr double kLargestLevelDbm = 200.0;
constexpr int kRelativeFontPixels = 32;

QDoubleSpinBox* MakeLevelBox(double range, const char* suffix, QWidget* parent)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(-range, range);
    box->setDecimals(2);
    box->setSuffix(QString::fromLatin1(suffix));
    box->setKeyboardTracking(false);  // a value counts once it is entered, not per key
    return box;
}

QString Text(const std::string& text)
{
    return QString::fromUtf8(text);
}

void SetTextIfChanged(QLabel* label, const QString& text)
{
    if (label->text() != text) label->setText(text);
}

}  // namespace

CDialogMeasurementFunctions::CDialogMeasurementFunctions(FollowedUnit& unit,
                                                         MeasurementFunctionsMemory& memory,
                                                         QWidget* parent)
    : QDialog(parent), m_unit(unit), m_memory(memory)
{
    setWindowTitle(QStringLiteral("Measurement Functions"));
    setModal(false);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    BuildControls();

    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshIntervalMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &CDialogMeasurementFunctions::Refresh);
    connect(&m_unit, &FollowedUnit::functionsChanged, this,
            &CDialogMeasurementFunctions::RefreshSoon);
    connect(&m_unit, &FollowedUnit::stateChanged, this, &CDialogMeasurementFunctions::RefreshSoon);
    connect(&m_memory, &MeasurementFunctionsMemory::changed, this,
            &CDialogMeasurementFunctions::Refresh);
    Refresh();
}

void CDialogMeasurementFunctions::BuildControls()
{
    const auto group = [this](const char* title) {
        auto* box = new QGroupBox(QString::fromLatin1(title), this);
        auto* grid = new QGridLayout(box);
        return std::pair{box, grid};
    };
    const auto label = [this](const char* text) { return new QLabel(QString::fromLatin1(text), this); };
    const auto button = [this](const char* text) {
        auto* pushButton = new QPushButton(QString::fromLatin1(text), this);
        pushButton->setAutoDefault(false);
        return pushButton;
    };

    auto [offsetBox, offsetGrid] = group("Offset");
    m_chkOffset = new QCheckBox(QStringLiteral("On"), this);
    m_editOffset = MakeLevelBox(kLargestOffsetDb, " dB", this);
    offsetGrid->addWidget(m_editOffset, 0, 0);
    offsetGrid->addWidget(m_chkOffset, 0, 1);

    auto [tableBox, tableGrid] = group("Offset Table");
    m_btnLoadTable = button("Load...");
    m_lblTable = new QLabel(this);
    m_lblTableOffset = new QLabel(this);
    m_chkTable = new QCheckBox(QStringLiteral("On"), this);
    tableGrid->addWidget(m_btnLoadTable, 0, 0);
    tableGrid->addWidget(m_lblTable, 0, 1);
    tableGrid->addWidget(m_chkTable, 0, 2);
    tableGrid->addWidget(m_lblTableOffset, 1, 0, 1, 3);

    auto [averageBox, averageGrid] = group("Averaging");
    m_spinAverage = new QSpinBox(this);
    m_spinAverage->setRange(1, kMostAveragedReadings);
    m_spinAverage->setKeyboardTracking(false);
    averageGrid->addWidget(label("Readings:"), 0, 0);
    averageGrid->addWidget(m_spinAverage, 0, 1);

    auto [relativeBox, relativeGrid] = group("Relative");
    m_chkRelative = new QCheckBox(QStringLiteral("On"), this);
    m_btnSetReference = button("Set Reference");
    m_editReference = MakeLevelBox(kLargestLevelDbm, " dBm", this);
    m_lblRelative = new QLabel(this);
    QFont large = m_lblRelative->font();
    large.setPixelSize(kRelativeFontPixels);
    large.setBold(true);
    m_lblRelative->setFont(large);
    m_lblRelative->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_lblRelative->setMinimumWidth(QFontMetrics(large).horizontalAdvance(QStringLiteral("-000.00 dB")));
    relativeGrid->addWidget(label("Reference:"), 0, 0);
    relativeGrid->addWidget(m_editReference, 0, 1);
    relativeGrid->addWidget(m_btnSetReference, 0, 2);
    relativeGrid->addWidget(m_chkRelative, 0, 3);
    relativeGrid->addWidget(m_lblRelative, 1, 0, 1, 4);

    auto [holdBox, holdGrid] = group("Hold");
    m_lblMinimum = new QLabel(this);
    m_lblMaximum = new QLabel(this);
    m_btnResetHold = button("Reset");
    holdGrid->addWidget(label("Min:"), 0, 0);
    holdGrid->addWidget(m_lblMinimum, 0, 1);
    holdGrid->addWidget(label("Max:"), 0, 2);
    holdGrid->addWidget(m_lblMaximum, 0, 3);
    holdGrid->addWidget(m_btnResetHold, 0, 4);

    auto [limitsBox, limitsGrid] = group("Limits");
    m_editUpper = MakeLevelBox(kLargestLevelDbm, " dBm", this);
    m_editLower = MakeLevelBox(kLargestLevelDbm, " dBm", this);
    m_chkLimits = new QCheckBox(QStringLiteral("On"), this);
    m_lblVerdict = new QLabel(this);
    QFont verdict = m_lblVerdict->font();
    verdict.setBold(true);
    verdict.setPixelSize(kRelativeFontPixels * 3 / 4);
    m_lblVerdict->setFont(verdict);
    m_lblVerdict->setAlignment(Qt::AlignCenter);
    m_lblVerdict->setMinimumWidth(QFontMetrics(verdict).horizontalAdvance(QStringLiteral("FAIL  ")));
    m_lblFailures = new QLabel(this);
    m_btnClearFailures = button("Clear");
    limitsGrid->addWidget(label("Upper:"), 0, 0);
    limitsGrid->addWidget(m_editUpper, 0, 1);
    limitsGrid->addWidget(label("Lower:"), 1, 0);
    limitsGrid->addWidget(m_editLower, 1, 1);
    limitsGrid->addWidget(m_chkLimits, 0, 2);
    limitsGrid->addWidget(m_lblVerdict, 0, 3, 2, 1);
    limitsGrid->addWidget(m_lblFailures, 1, 2);
    limitsGrid->addWidget(m_btnClearFailures, 1, 4);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    for (QWidget* box : {offsetBox, tableBox, averageBox, relativeBox, holdBox, limitsBox})
        layout->addWidget(box);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    for (QCheckBox* check : {m_chkOffset, m_chkTable, m_chkRelative, m_chkLimits})
        connect(check, &QCheckBox::toggled, this, &CDialogMeasurementFunctions::ApplyControls);
    for (QDoubleSpinBox* box : {m_editOffset, m_editReference, m_editUpper, m_editLower})
        connect(box, &QDoubleSpinBox::valueChanged, this, &CDialogMeasurementFunctions::ApplyControls);
    connect(m_spinAverage, &QSpinBox::valueChanged, this, &CDialogMeasurementFunctions::ApplyControls);
    connect(m_btnLoadTable, &QPushButton::clicked, this, &CDialogMeasurementFunctions::OnLoadTable);
    connect(m_btnSetReference, &QPushButton::clicked, this,
            &CDialogMeasurementFunctions::OnSetReference);
    connect(m_btnResetHold, &QPushButton::clicked, this, [this] {
        m_unit.Functions().ResetHold();
        Refresh();
    });
    connect(m_btnClearFailures, &QPushButton::clicked, this, [this] {
        m_unit.Functions().ClearFailures();
        Refresh();
    });
}

void CDialogMeasurementFunctions::ApplyControls()
{
    if (m_bShowing) return;
    RememberedFunctions functions = m_memory.Current();
    functions.correction.offsetOn = m_chkOffset->isChecked();
    functions.correction.offsetDb = m_editOffset->value();
    functions.correction.tableOn = m_chkTable->isChecked() && !functions.correction.table.empty();
    functions.correction.averageCount = m_spinAverage->value();
    functions.functions.relativeOn = m_chkRelative->isChecked();
    functions.functions.referenceDbm = m_editReference->value();
    functions.functions.limitsOn = m_chkLimits->isChecked();
    functions.functions.upperLimitDbm = m_editUpper->value();
    functions.functions.lowerLimitDbm = m_editLower->value();
    if (functions.functions.upperLimitDbm < functions.functions.lowerLimitDbm) {
        ShowMessage(this, QStringLiteral("The upper limit lies below the lower limit."),
                    windowTitle());
    } else if (!m_memory.Change(functions)) {
        ShowMessage(this, QStringLiteral("No Corvane Connected!"), windowTitle());
    }
    // What is in force, whatever was refused.
    ShowSettings(m_memory.Current());
}

bool CDialogMeasurementFunctions::LoadTableFile(const QString& path)
{
    QFile file(path);
    QString problem;
    OffsetTableFile table;
    if (!file.open(QIODevice::ReadOnly)) {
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
    RememberedFunctions functions = m_memory.Current();
    functions.correction.table = table.table;
    functions.correction.tableOn = true;
    functions.tableName = QFileInfo(path).fileName();
    if (!m_memory.Change(functions)) {
        ShowMessage(this, QStringLiteral("No Corvane Connected!"), windowTitle());
        return false;
    }
    return true;
}

void CDialogMeasurementFunctions::OnLoadTable()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Load Offset Table"), QString(),
        QStringLiteral("Offset tables (*.csv);;All Files (*)"));
    if (!path.isEmpty()) LoadTableFile(path);
}

void CDialogMeasurementFunctions::OnSetReference()
{
    const std::optional<MeterReading> present = m_unit.CurrentReading();
    if (!present) {
        ShowMessage(this, QStringLiteral("There is no present reading to take as the reference."),
                    windowTitle());
        return;
    }
    RememberedFunctions functions = m_memory.Current();
    functions.functions.relativeOn = true;
    functions.functions.referenceDbm = present->powerDbm;
    m_memory.Change(functions);
}

void CDialogMeasurementFunctions::ShowSettings(const RememberedFunctions& functions)
{
    m_bShowing = true;
    m_chkOffset->setChecked(functions.correction.offsetOn);
    m_editOffset->setValue(functions.correction.offsetDb);
    m_chkTable->setChecked(functions.correction.tableOn);
    m_chkTable->setEnabled(!functions.correction.table.empty());
    m_spinAverage->setValue(functions.correction.averageCount);
    m_chkRelative->setChecked(functions.functions.relativeOn);
    m_editReference->setValue(functions.functions.referenceDbm);
    m_chkLimits->setChecked(functions.functions.limitsOn);
    m_editUpper->setValue(functions.functions.upperLimitDbm);
    m_editLower->setValue(functions.functions.lowerLimitDbm);
    m_bShowing = false;
}

void CDialogMeasurementFunctions::RefreshSoon()
{
    if (isVisible() && !m_refreshTimer.isActive()) m_refreshTimer.start();
}

void CDialogMeasurementFunctions::Refresh()
{
    const RememberedFunctions& functions = m_memory.Current();
    ShowSettings(functions);

    const OffsetTable& table = functions.correction.table;
    SetTextIfChanged(m_lblTable, table.empty()
                                     ? QStringLiteral("No table")
                                     : functions.tableName +
                                           QStringLiteral(" (%1 points)").arg(table.size()));
    const MeterSession* session = m_unit.Session();
    const std::optional<double> tableOffset =
        session && !table.empty() ? std::optional<double>(session->TableOffsetDb()) : std::nullopt;
    const UnitState state = m_unit.State();
    SetTextIfChanged(m_lblTableOffset,
                     QStringLiteral("Offset at %1 MHz: ").arg(state.properties.frequency) +
                         Text(LevelText(tableOffset, "dB")));

    const ReadingFunctions& readings = m_unit.Functions();
    const std::optional<MeterReading> present = m_unit.CurrentReading();
    const std::optional<double> relative =
        present && readings.Settings().relativeOn
            ? std::optional<double>(readings.Relative(present->powerDbm))
            : std::nullopt;
    SetTextIfChanged(m_lblRelative, Text(LevelText(relative, "dB")));
    SetTextIfChanged(m_lblMinimum, Text(LevelText(readings.Minimum(), "dBm")));
    SetTextIfChanged(m_lblMaximum, Text(LevelText(readings.Maximum(), "dBm")));

    const LimitVerdict verdict = VerdictOf(readings.Settings().limitsOn, present.has_value(),
                                           readings.LatestFails());
    SetTextIfChanged(m_lblVerdict, Text(VerdictText(verdict)));
    const QString colour = verdict == LimitVerdict::Pass   ? QStringLiteral("color: #008000;")
                           : verdict == LimitVerdict::Fail ? QStringLiteral("color: #D00000;")
                                                           : QString();
    if (m_lblVerdict->styleSheet() != colour) m_lblVerdict->setStyleSheet(colour);
    SetTextIfChanged(m_lblFailures, QStringLiteral("Failures: %1").arg(readings.Failures()));
}

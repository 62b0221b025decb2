#include "presentation/AllUnitsWindow.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "session/FollowedUnit.h"
#include "session/MeterBench.h"

namespace {

using Clock = std::chrono::steady_clock;

// Readings further apart than this leave a break in a sparkline: in between the unit had no
// present reading for a while.
constexpr auto kSparklineGap = kCurrentReadingAge + MeterSession::kRecentPowerResolution;
// The window grows with the units up to this many rows, then scrolls.
constexpr int kRowsWithoutScrolling = 8;
// Room in the math row for the widest figure ("-100.0 dB").
constexpr char kWidestMathText[] = "-000.0 dB";

std::chrono::milliseconds RoundUp(Clock::duration duration)
{
    const auto rounded = std::chrono::ceil<std::chrono::milliseconds>(duration);
    return std::max(rounded, std::chrono::milliseconds(0));
}

}  // namespace

CAllUnitsWindow::CAllUnitsWindow(FollowedUnit& followed, QWidget* parent)
    : QDialog(parent), m_followed(followed), m_bench(followed.Bench())
{
    setWindowTitle(QStringLiteral("All Units"));
    setModal(false);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    m_table = new CUnitTable;
    m_table->setObjectName(QStringLiteral("unitTable"));
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_table);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_showButton = new QPushButton(QStringLiteral("&Show in Main Window"), this);
    m_removeGoneButton = new QPushButton(QStringLiteral("&Remove Gone Units"), this);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Return activates the selected row, not a default button.
    for (QPushButton* button : {m_showButton, m_removeGoneButton, close->button(QDialogButtonBox::Close)})
        button->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_showButton);
    buttons->addWidget(m_removeGoneButton);
    buttons->addStretch();
    buttons->addWidget(close);

    auto* math = new QGroupBox(QStringLiteral("Math"), this);
    m_mathA = new QComboBox(math);
    m_mathB = new QComboBox(math);
    m_mathFunction = new QComboBox(math);
    for (const std::string& name : MathRowFunctionNames())
        m_mathFunction->addItem(QString::fromStdString(name));
    m_mathResult = new QLabel(QString::fromUtf8(kMissingValueText), math);
    QFont bold = m_mathResult->font();
    bold.setBold(true);
    m_mathResult->setFont(bold);
    m_mathResult->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(QLatin1String(kWidestMathText)));
    m_mathResult->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_mathResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QComboBox* combo : {m_mathA, m_mathB, m_mathFunction}) {
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    auto* mathRow = new QHBoxLayout(math);
    mathRow->addWidget(new QLabel(QStringLiteral("A:"), math));
    mathRow->addWidget(m_mathA);
    mathRow->addWidget(new QLabel(QStringLiteral("B:"), math));
    mathRow->addWidget(m_mathB);
    mathRow->addWidget(m_mathFunction);
    mathRow->addStretch();
    mathRow->addWidget(m_mathResult);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(math);
    layout->addLayout(buttons);

    connect(m_showButton, &QPushButton::clicked, this, &CAllUnitsWindow::OnShowInMainWindow);
    connect(m_removeGoneButton, &QPushButton::clicked, this, &CAllUnitsWindow::OnRemoveGoneUnits);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_table, &CUnitTable::selectionChanged, this, &CAllUnitsWindow::UpdateButtons);
    connect(m_table, &CUnitTable::activated, this, [this](int channel) {
        if (MeterSession* session = m_bench.Channel(channel)) m_followed.Follow(session);
    });
    for (QComboBox* combo : {m_mathA, m_mathB, m_mathFunction})
        connect(combo, &QComboBox::currentIndexChanged, this, &CAllUnitsWindow::ShowMath);
    connect(m_mathB, &QComboBox::activated, this, [this] { m_bMathBChosen = true; });

    m_paceTimer.setSingleShot(true);
    connect(&m_paceTimer, &QTimer::timeout, this, &CAllUnitsWindow::Refresh);
    m_ageTimer.setSingleShot(true);
    connect(&m_ageTimer, &QTimer::timeout, this, &CAllUnitsWindow::RequestRefresh);
    m_sinceRefresh.start();

    connect(&m_bench, &MeterBench::sessionAdded, this, [this](MeterSession* session) {
        Watch(session);
        RequestRefresh();
    });
    connect(&m_followed, &FollowedUnit::followChanged, this, &CAllUnitsWindow::RequestRefresh);
    for (MeterSession* session : m_bench.Sessions()) Watch(session);
    UpdateButtons();
}

void CAllUnitsWindow::Watch(MeterSession* session)
{
    connect(session, &MeterSession::readingChanged, this, &CAllUnitsWindow::RequestRefresh);
    connect(session, &MeterSession::stateChanged, this, &CAllUnitsWindow::RequestRefresh);
    connect(session, &MeterSession::connectionChanged, this, &CAllUnitsWindow::RequestRefresh);
    AddMathChannel(*session);
}

void CAllUnitsWindow::AddMathChannel(const MeterSession& session)
{
    const QString text =
        QStringLiteral("%1: %2").arg(session.Channel()).arg(QString::fromStdString(session.Entry()));
    m_mathA->addItem(text, session.Channel());
    m_mathB->addItem(text, session.Channel());
    // A and B start on the first two units.
    if (session.Channel() == 2 && !m_bMathBChosen) m_mathB->setCurrentIndex(m_mathB->count() - 1);
}

void CAllUnitsWindow::SetMath(int channelA, int channelB, MathRowFunction function)
{
    m_bMathBChosen = true;
    m_mathA->setCurrentIndex(m_mathA->findData(channelA));
    m_mathB->setCurrentIndex(m_mathB->findData(channelB));
    m_mathFunction->setCurrentIndex(static_cast<int>(function));
    ShowMath();
}

QString CAllUnitsWindow::MathText() const
{
    return m_mathResult->text();
}

std::vector<int> CAllUnitsWindow::MathChannels() const
{
    std::vector<int> channels;
    for (int i = 0; i < m_mathA->count(); ++i) channels.push_back(m_mathA->itemData(i).toInt());
    return channels;
}

void CAllUnitsWindow::OnShowInMainWindow()
{
    if (MeterSession* session = m_bench.Channel(m_table->SelectedChannel()))
        m_followed.Follow(session);
}

void CAllUnitsWindow::OnRemoveGoneUnits()
{
    for (const MeterSession* session : m_bench.Sessions()) {
        if (session->State().link == UnitLink::Gone &&
            std::find(m_removed.begin(), m_removed.end(), session) == m_removed.end())
            m_removed.push_back(session);
    }
    Refresh();
}

void CAllUnitsWindow::RequestRefresh()
{
    // A hidden window works nothing out; it catches up when shown.
    if (!isVisible() || m_paceTimer.isActive()) return;
    const qint64 wait = 1000 / kMostRefreshesPerSecond - m_sinceRefresh.elapsed();
    if (wait <= 0)
        Refresh();
    else
        m_paceTimer.start(static_cast<int>(wait));
}

void CAllUnitsWindow::Refresh()
{
    m_paceTimer.stop();
    m_sinceRefresh.restart();
    ++m_nRefreshes;

    const Clock::time_point now = Clock::now();
    const QSize sparkline = m_table->SparklineSize();
    // A sparkline moves on by a pixel column in this time.
    const Clock::duration column = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(kSparklineSpan) / std::max(sparkline.width() - 1, 1));
    std::optional<Clock::duration> nextLook;
    const auto lookAgainIn = [&nextLook](Clock::duration wait) {
        if (!nextLook || wait < *nextLook) nextLook = wait;
    };

    std::vector<UnitTableRow> rows;
    for (const MeterSession* session : m_bench.Sessions()) {
        const UnitState state = session->State();
        const auto removed = std::find(m_removed.begin(), m_removed.end(), session);
        if (removed != m_removed.end()) {
            if (state.link == UnitLink::Gone) continue;
            m_removed.erase(removed);  // back again
        }
        const std::optional<MeterReading> present = session->CurrentReading();
        UnitTableRow row;
        row.channel = session->Channel();
        row.texts = FormatUnitRow(state, present);
        row.sparkline = ComputeSparkline(session->Recent().Since(now - kSparklineSpan), now,
                                         kSparklineSpan, kSparklineGap, sparkline.width(),
                                         sparkline.height());
        row.followed = session == m_followed.Session();
        // The reading stops being present a second after it came, with or without a signal.
        if (present) lookAgainIn(present->arrival + kCurrentReadingAge - now);
        if (!row.sparkline.lines.empty()) lookAgainIn(column);
        rows.push_back(std::move(row));
    }
    const bool countChanged = rows.size() != m_table->Rows().size();
    m_table->SetRows(std::move(rows));
    if (countChanged) {
        // The window grows with the rows up to kRowsWithoutScrolling of them.
        const int shownRows = std::clamp(static_cast<int>(m_table->Rows().size()), 1,
                                         kRowsWithoutScrolling);
        const int frame = 2 * m_scroll->frameWidth();
        m_scroll->setMinimumSize(
            m_table->sizeHint().width() + frame +
                style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll),
            m_table->RowRect(shownRows).top() + frame);
    }
    ShowMath();
    UpdateButtons();
    if (nextLook)
        m_ageTimer.start(RoundUp(*nextLook) + std::chrono::milliseconds(1));
    else
        m_ageTimer.stop();
}

void CAllUnitsWindow::ShowMath()
{
    const auto presentPower = [this](const QComboBox* combo) -> std::optional<double> {
        const MeterSession* session = m_bench.Channel(combo->currentData().toInt());
        if (session == nullptr) return std::nullopt;
        const std::optional<MeterReading> present = session->CurrentReading();
        if (!present) return std::nullopt;
        return present->powerWatt;
    };
    const auto function = static_cast<MathRowFunction>(std::max(m_mathFunction->currentIndex(), 0));
    const QString text = QString::fromStdString(
        MathRowText(function, presentPower(m_mathA), presentPower(m_mathB)));
    if (m_mathResult->text() != text) m_mathResult->setText(text);
}

void CAllUnitsWindow::UpdateButtons()
{
    m_showButton->setEnabled(m_table->SelectedChannel() != 0);
    const std::vector<UnitTableRow>& rows = m_table->Rows();
    m_removeGoneButton->setEnabled(
        std::any_of(rows.begin(), rows.end(), [](const UnitTableRow& row) { return row.texts.gone; }));
}

void CAllUnitsWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Refresh();
}

void CAllUnitsWindow::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    m_paceTimer.stop();
    m_ageTimer.stop();
}

/*
 * Shows a grid of text fields, one row per statistic and one column per range of the trace. The
 * constructor builds the grid once and keeps the field labels in m_fields, by column and then by
 * row. Refresh() recomputes both ranges from the referenced trace and rewrites the labels in
 * place, and the constructor calls it last because it needs every label to exist.
 */
#include "operations/DialogTraceStatistics.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "measurement/TraceHistory.h"
#include "measurement/TraceStatistics.h"

namespace {

// Fields keep their width as the figures change: room for "-3276.80" and "999 µW".
constexpr char kWidestField[] = "-0000.00 mW";

QLabel* MakeHeading(const char* text, QWidget* parent)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

}  // namespace

CDialogTraceStatistics::CDialogTraceStatistics(const TraceHistory& trace, QWidget* parent)
    : QDialog(parent), m_trace(trace)
{
    setWindowTitle(QStringLiteral("Trace Statistics"));
    setModal(false);
    // CustomizeWindowHint drops the default title bar buttons, so just the hints listed here
    // remain: no minimize, maximize or help button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    // Grid column 0 holds the row titles and grid row 0 the headings, so a field sits one further
    // along both ways: column 1, row 0 lands in grid cell (1, 2).
    grid->addWidget(MakeHeading("Whole trace", this), 0, 1 + kWholeTrace);
    grid->addWidget(MakeHeading("Shown window", this), 0, 1 + kShownWindow);
    const int fieldWidth = fontMetrics().horizontalAdvance(QString::fromUtf8(kWidestField));
    for (int row = 0; row < kStatisticsRowCount; ++row) {
        const auto slot = static_cast<std::size_t>(row);
        grid->addWidget(new QLabel(QString::fromUtf8(StatisticsRowTitles()[slot]), this), row + 1,
                        0);
        for (int column = 0; column < kColumnCount; ++column) {
            auto* field = new QLabel(this);
            field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            field->setMinimumWidth(fieldWidth);
            field->setTextInteractionFlags(Qt::TextSelectableByMouse);
            grid->addWidget(field, row + 1, 1 + column);
            m_fields[static_cast<std::size_t>(column)][slot] = field;
        }
    }

    auto* note = new QLabel(
        QStringLiteral("Samples counts the samples with a reading. Ticks without a unit are "
                       "counted as gaps and left out of every figure. Times are seconds from "
                       "the trace start, as on the plot's time axis."),
        this);
    note->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(note);
    layout->addWidget(buttons);
    // The window follows its layout's size hint and cannot be resized by hand; the minimum field
    // width keeps it from jumping as figures change.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    Refresh();
}

void CDialogTraceStatistics::Refresh()
{
    // The order must match the Column values, as the position here is the first index into
    // m_fields.
    const TraceSampleRange ranges[kColumnCount] = {m_trace.WholeTrace(), m_trace.ShownWindow()};
    for (int column = 0; column < kColumnCount; ++column) {
        const TraceSampleRange range = ranges[column];
        // The samples alone do not tell where they lie in the trace, so the index of the first one
        // goes along.
        const StatisticsTexts texts =
            FormatTraceStatistics(ComputeTraceStatistics(m_trace.Samples(range), range.first));
        for (int row = 0; row < kStatisticsRowCount; ++row) {
            const auto slot = static_cast<std::size_t>(row);
            QLabel* field = m_fields[static_cast<std::size_t>(column)][slot];
            const QString text = QString::fromUtf8(texts[slot]);
            // Setting a label's text clears the user's selection in it, so an unchanged figure is
            // left alone and can still be copied between refreshes.
            if (field->text() != text) field->setText(text);
        }
    }
}

QString CDialogTraceStatistics::FieldText(StatisticsRow row, Column column) const
{
    return m_fields[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)]->text();
}

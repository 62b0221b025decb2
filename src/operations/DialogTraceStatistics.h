// "Trace Statistics": the figures of the whole trace and of the window the plot shows, side
// by side. A window of its own beside the main window, not modal; it shows the trace it was
// given each time it is told to refresh.
#pragma once

#include <QDialog>
#include <array>

#include "measurement/TraceStatisticsText.h"

class QLabel;
struct TraceHistory;

class CDialogTraceStatistics : public QDialog {
    Q_OBJECT
public:
    enum Column : int { kWholeTrace = 0, kShownWindow = 1 };
    static constexpr int kColumnCount = 2;

    // `trace` must outlive the dialog.
    explicit CDialogTraceStatistics(const TraceHistory& trace, QWidget* parent = nullptr);

    // Works out the figures of the trace as it stands.
    void Refresh();

    // The text shown in a field, for tests.
    QString FieldText(StatisticsRow row, Column column) const;

private:
    const TraceHistory& m_trace;
    std::array<std::array<QLabel*, kStatisticsRowCount>, kColumnCount> m_fields{};
};

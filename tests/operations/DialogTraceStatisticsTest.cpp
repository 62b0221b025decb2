// The trace statistics window shows the figures of the trace it was given, the whole trace
// and the shown window side by side, and follows the trace when told to refresh.
#include <gtest/gtest.h>

#include <memory>

#include "measurement/TraceHistory.h"
#include "operations/DialogTraceStatistics.h"

TEST(DialogTraceStatistics, ShowsTheWholeTraceAndTheShownWindow)
{
    auto trace = std::make_unique<TraceHistory>();
    CDialogTraceStatistics dialog(*trace);
    EXPECT_EQ(dialog.windowTitle(), "Trace Statistics");
    EXPECT_FALSE(dialog.isModal());
    // No trace: a dash in every field.
    for (int row = 0; row < kStatisticsRowCount; ++row)
        for (auto column :
             {CDialogTraceStatistics::kWholeTrace, CDialogTraceStatistics::kShownWindow})
            EXPECT_EQ(dialog.FieldText(static_cast<StatisticsRow>(row), column), "\u2013");

    // An ended 1000-second trace of 0, 1, 2, … dBm, one gap, its window on the last 450.
    ASSERT_EQ(trace->StartTrace("1000"), TraceStartResult::Started);
    for (int i = 0; trace->m_bTraceRunning; ++i) {
        trace->RecordTraceSample(i == 600 ? kTraceGap : i);
        trace->CheckTraceEnd();
    }
    dialog.Refresh();
    const auto whole = CDialogTraceStatistics::kWholeTrace;
    const auto shown = CDialogTraceStatistics::kShownWindow;
    EXPECT_EQ(dialog.FieldText(StatisticsRow::Samples, whole), "1000");
    EXPECT_EQ(dialog.FieldText(StatisticsRow::Gaps, whole), "1");
    EXPECT_EQ(dialog.FieldText(StatisticsRow::Samples, shown), "449");
    EXPECT_EQ(dialog.FieldText(StatisticsRow::Minimum, whole), "0.00");
    EXPECT_EQ(dialog.FieldText(StatisticsRow::Minimum, shown), "551.00");
    EXPECT_EQ(dialog.FieldText(StatisticsRow::MinimumTime, shown), "551");
    EXPECT_EQ(dialog.FieldText(StatisticsRow::MaximumTime, shown), "1000");
    EXPECT_EQ(dialog.FieldText(StatisticsRow::StandardDeviation, whole), "289.09");
}

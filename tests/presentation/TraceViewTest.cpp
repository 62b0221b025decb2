// The trace through the view: commands, the one-second tick driven by hand, and the plot
// checked at pixel level.
#include <gtest/gtest.h>

#include "presentation/ZantrelView.h"
#include "support/ViewControls.h"
#include "support/ViewFixture.h"

namespace {

constexpr QRgb kTraceColour = qRgb(10, 10, 200);
constexpr QRgb kNewestColour = qRgb(0, 0, 255);

bool ColumnHas(const QImage& image, int x, int yFrom, int yTo, QRgb colour)
{
    // Both ends of the row range are included. The column and rows must lie inside the image, as
    // nothing here checks them.
    for (int y = yFrom; y <= yTo; ++y)
        if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
    return false;
}

QImage PlotOf(CZantrelView& view)
{
    // Tests put samples into the history directly, so the change is announced before plotting; the
    // picture then shows the present samples.
    view.Followed().Trace().HistoryChanged();
    view.PlotTrace();
    return TraceWindow(view).Plot().toImage();
}

const TraceHistory& HistoryOf(CZantrelView& view)
{
    return view.Followed().Trace().History();
}

void Tick(CZantrelView& view, int times)
{
    // Calls the timer's handler directly, so a test of many seconds of trace takes no real time.
    for (int i = 0; i < times; ++i) view.OnTimer(kIdTraceTimer);
}

}  // namespace

TEST(TraceView, PeriodOfTenRecordsElevenSamplesAndEndsWithTheSliderFull)
{
    ViewFixture fixture;
    fixture.Start();
    CZantrelView& view = fixture.View();
    Edit(view, kIdEditPeriod).setText(QStringLiteral("10"));
    view.OnTracePlay();
    ASSERT_TRUE(view.IsTraceTimerActive());

    // The first tick records the sample for second 0, so ten ticks reach only second 9 and the
    // trace still runs. The eleventh records second 10 and ends it.
    Tick(view, 10);
    EXPECT_TRUE(HistoryOf(view).m_bTraceRunning);
    Tick(view, 1);
    EXPECT_FALSE(HistoryOf(view).m_bTraceRunning);
    EXPECT_FALSE(view.IsTraceTimerActive());
    EXPECT_EQ(HistoryOf(view).TraceSampleCount(), 11);
    EXPECT_EQ(TraceSlider(view).value(), 100);
}

TEST(TraceView, PauseFreezesAndPlayContinuesStopClears)
{
    ViewFixture fixture;
    fixture.Start();
    CZantrelView& view = fixture.View();
    Edit(view, kIdEditPeriod).setText(QStringLiteral("10"));
    view.OnTracePlay();
    Tick(view, 3);

    view.OnTracePause();
    EXPECT_FALSE(view.IsTraceTimerActive());
    EXPECT_TRUE(HistoryOf(view).m_bTracePaused);
    view.OnTraceStop();  // a paused trace is not running: Stop leaves it paused
    EXPECT_TRUE(HistoryOf(view).m_bTracePaused);

    view.OnTracePlay();
    EXPECT_TRUE(view.IsTraceTimerActive());
    Tick(view, 1);
    // Three ticks before the pause and one after it give 4 samples: the pause neither adds one nor
    // starts over.
    EXPECT_EQ(HistoryOf(view).TraceSampleCount(), 4);  // recording went on at the next index

    view.OnTraceStop();
    EXPECT_FALSE(view.IsTraceTimerActive());
    // A cleared trace has the count -1, not 0, the same as one that was never started.
    EXPECT_EQ(HistoryOf(view).m_nTraceCount, -1);
    EXPECT_EQ(TraceSlider(view).value(), 0);
    const QImage plot = PlotOf(view);
    // Covers the columns from 50 to 500, where samples are drawn, with some room on both sides.
    // The assertion stops at the first coloured column instead of reporting hundreds.
    for (int x = 40; x < 510; ++x) ASSERT_FALSE(ColumnHas(plot, x, 0, 234, kTraceColour)) << x;
}

TEST(TraceView, RefusedPeriodsAreReportedAndStartNothing)
{
    ViewFixture fixture;
    fixture.Start();
    CZantrelView& view = fixture.View();
    // Text that is no number is refused with the same message as zero and negative periods; only a
    // period beyond an hour has its own.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "Time Setting Error!"},
        {"-3", "Time Setting Error!"},
        {"abc", "Time Setting Error!"},
        {"3600.01", "Time Period is too long!"},
    };
    for (const auto& [text, message] : cases) {
        fixture.m_messages.clear();
        Edit(view, kIdEditPeriod).setText(QString::fromLatin1(text));
        view.OnTracePlay();
        ASSERT_EQ(fixture.m_messages.size(), 1u) << text;
        EXPECT_EQ(fixture.m_messages[0].text, message);
        EXPECT_EQ(fixture.m_messages[0].caption, "Corvane Pelomar II");
        EXPECT_FALSE(view.IsTraceTimerActive());
        // Holds in every round because no refused period, this one or an earlier one, has started
        // a trace.
        EXPECT_EQ(HistoryOf(view).m_nTraceCount, -1);
    }
}

TEST(TraceView, PlotDrawsSamplesWhereTheScalePutsThem)
{
    ViewFixture fixture;
    fixture.Start();
    CZantrelView& view = fixture.View();
    // A running trace, its samples put in place by hand.
    TraceHistory& trace = view.Followed().Trace().History();
    // The state is set by hand and no tick is driven, so the samples stay exactly as written here.
    trace.m_nTracePeriod = 10;
    trace.m_nTraceOffset = 0;
    trace.m_bTraceRunning = true;

    // One sample on the default 0 to 50 dBm scale: the newest-sample circle at x 50.
    trace.m_traceData[0] = 20.0;
    trace.m_nTraceCount = 1;
    QImage plot = PlotOf(view);
    // With the scale on rows 205 up to 5, 20 of 50 dBm lies at 205 - 200 * 20 / 50 = 125, the
    // middle of the rows searched. Columns 47 and 53 are the circle's left and right edges, 3
    // pixels from x 50; either one is enough.
    EXPECT_TRUE(ColumnHas(plot, 47, 120, 130, kNewestColour) ||
                ColumnHas(plot, 53, 120, 130, kNewestColour));
    // Column 275 is halfway between x 50 and x 500, so it has colour only when a line joins two
    // samples. A single sample has none.
    EXPECT_FALSE(ColumnHas(plot, 275, 5, 205, kTraceColour));

    // Two samples lie at x 50 and x 500 and are joined by one line.
    trace.m_traceData[1] = 30.0;
    trace.m_nTraceCount = 2;
    plot = PlotOf(view);
    EXPECT_TRUE(ColumnHas(plot, 275, 5, 205, kTraceColour));
    // The newest-sample circle has moved on to the second sample, its edges now around x 500.
    EXPECT_TRUE(ColumnHas(plot, 497, 80, 92, kNewestColour) ||
                ColumnHas(plot, 503, 80, 92, kNewestColour));

    // Equal samples lie on the middle grid line.
    for (int i = 0; i < 6; ++i) trace.m_traceData[static_cast<std::size_t>(i)] = 17.0;
    trace.m_nTraceCount = 6;
    plot = PlotOf(view);
    // Six samples spread over x 50 to 500 are 90 apart, so 185 is midway between the second at 140
    // and the third at 230, where only the line can be. Equal values have no spread to scale by;
    // the line lies at row 105, halfway between 5 and 205.
    EXPECT_TRUE(ColumnHas(plot, 185, 104, 106, kTraceColour));
    EXPECT_FALSE(ColumnHas(plot, 185, 5, 100, kTraceColour));
}

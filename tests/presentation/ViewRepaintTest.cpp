// How the view repaints: only what a reading changed, paced to the display, and painting that
// changes nothing.
#include <gtest/gtest.h>

#include "presentation/ZantrelView.h"
#include "support/ViewFixture.h"

using namespace std::chrono_literals;

namespace {

zantrel::SimulatedUnitConfig UnitWith(zantrel::PowerSignal power, double readingsPerSecond)
{
    zantrel::SimulatedUnitConfig unit;
    unit.power = power;
    unit.readingsPerSecond = readingsPerSecond;
    return unit;
}

}  // namespace

TEST(ViewRepaint, SteadyReadingsRepaintNothing)
{
    ViewFixture fixture({UnitWith({zantrel::PowerWaveform::Steady, 12.3, 0.0, 1.0}, 50)});
    fixture.Start();
    ASSERT_TRUE(fixture.WaitFor([&] { return fixture.View().MeasurementPanel().power == 12.3; }, 2s));
    fixture.ProcessEvents(100ms);
    const int before = fixture.View().RepaintCount();
    fixture.ProcessEvents(500ms);  // about 25 readings, all the same
    EXPECT_EQ(fixture.View().RepaintCount(), before);
}

TEST(ViewRepaint, FastChangingReadingsArePacedToTheDisplay)
{
    // A steep sawtooth changes the shown power at almost every one of 400 readings a second.
    ViewFixture fixture({UnitWith({zantrel::PowerWaveform::Steps, 20.0, 15.0, 0.02}, 400)});
    fixture.Start();
    ASSERT_TRUE(fixture.Followed().IsConnected());
    fixture.ProcessEvents(200ms);
    const int before = fixture.View().RepaintCount();
    fixture.ProcessEvents(1000ms);
    const int repaints = fixture.View().RepaintCount() - before;
    EXPECT_GT(repaints, 10);
    EXPECT_LE(repaints, CZantrelView::kMostRepaintsPerSecond + 2);
}

TEST(ViewRepaint, PaintingChangesNothing)
{
    // Over the limit, so the alarm box blinks from reading to reading, not from paint to paint.
    ViewFixture fixture({UnitWith({zantrel::PowerWaveform::Steady, 46.0, 0.0, 1.0}, 10)});
    fixture.Start();
    ASSERT_TRUE(fixture.WaitFor([&] { return fixture.View().MeasurementPanel().power == 46.0; }, 2s));
    fixture.Unit()->FallSilent();  // no reading comes in between the paints below
    fixture.ProcessEvents(100ms);
    CZantrelView& view = fixture.View();
    const bool blink = view.MeasurementPanel().blink.limit;
    const QImage first = fixture.Grab();
    const QImage second = fixture.Grab();
    EXPECT_EQ(view.MeasurementPanel().blink.limit, blink);
    EXPECT_EQ(first, second);
}

// The painted view, grabbed off-screen and checked at the coordinates a regression would
// move: panel frames, status colours, the battery gauge, placeholders, the watchdog.
#include <gtest/gtest.h>

#include <QDir>

#include "presentation/ZantrelView.h"
#include "support/SimulatedUnits.h"
#include "support/ViewFixture.h"

using namespace std::chrono_literals;

namespace {

int CountPixels(const QImage& image, const QRect& area, QRgb colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++count;
    return count;
}

constexpr QRgb kFrameColour = qRgb(180, 180, 180);
constexpr QRgb kConnectedColour = qRgb(16, 128, 16);
constexpr QRgb kNotConnectedColour = qRgb(128, 16, 16);
constexpr QRgb kBatteryFill = qRgb(100, 100, 200);
const QRect kStatusLine(10, 35, 200, 20);

void SaveForPeople(const QImage& image, const QString& name)
{
    QByteArray dir = qgetenv("ZANTREL_TEST_OUTPUT");
    if (dir.isEmpty()) dir = ZANTREL_TEST_OUTPUT_DIR;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name);
}

}  // namespace

TEST(ViewPainting, ConnectedViewShowsFramesStatusAndGauge)
{
    ViewFixture fixture({SteadyUnit(12.3)});
    fixture.Start();
    ASSERT_TRUE(fixture.Followed().IsConnected());
    ASSERT_TRUE(fixture.WaitFor([&] { return fixture.View().MeasurementPanel().batteryGap == 52; }, 2s));
    fixture.ProcessEvents(50ms);  // the paced repaint
    const QImage image = fixture.Grab();
    SaveForPeople(image, QStringLiteral("zantrel-connected.png"));

    // Left edges of the Unit Properties and Unit Setup panels, the bottom of Measurement Data.
    EXPECT_EQ(image.pixel(5, 90) & 0xFFFFFF, kFrameColour & 0xFFFFFF);
    EXPECT_EQ(image.pixel(5, 300) & 0xFFFFFF, kFrameColour & 0xFFFFFF);
    EXPECT_EQ(image.pixel(500, 143) & 0xFFFFFF, kFrameColour & 0xFFFFFF);

    EXPECT_GT(CountPixels(image, kStatusLine, kConnectedColour), 20);
    EXPECT_EQ(CountPixels(image, kStatusLine, kNotConnectedColour), 0);

    // Battery 600 leaves a gap of 52 of the gauge's 72 pixels: filled from x 69 + 52 on.
    EXPECT_EQ(fixture.View().MeasurementPanel().batteryGap, 52);
    const int gaugeLeft = 586 + 69;
    EXPECT_EQ(image.pixel(gaugeLeft + 52 + 2, 29) & 0xFFFFFF, kBatteryFill & 0xFFFFFF);
    EXPECT_NE(image.pixel(gaugeLeft + 52 - 3, 29) & 0xFFFFFF, kBatteryFill & 0xFFFFFF);

    // Printing takes the trace area as the screen shows it.
    fixture.View().TakeSnapshot();
    ASSERT_TRUE(fixture.Snapshot());
    EXPECT_EQ(fixture.Snapshot()->size(),
              QSize(ViewFixture::kViewWidth - 225, ViewFixture::kViewHeight - 185));
    EXPECT_EQ(fixture.Snapshot()->toImage(),
              image.copy(225, 185, ViewFixture::kViewWidth - 225, ViewFixture::kViewHeight - 185));
}

TEST(ViewPainting, SilentUnitTurnsTheViewToNotFoundWithPlaceholders)
{
    ViewFixture fixture({SteadyUnit(12.3)});
    fixture.Start();
    ASSERT_TRUE(fixture.Followed().IsConnected());

    fixture.Unit()->FallSilent();
    // The link's watchdog speaks after about a second of silence.
    ASSERT_TRUE(fixture.WaitFor([&] { return !fixture.Followed().IsConnected(); }, 3s));
    const QImage image = fixture.Grab();
    SaveForPeople(image, QStringLiteral("zantrel-not-found.png"));

    EXPECT_GT(CountPixels(image, kStatusLine, kNotConnectedColour), 20);
    CZantrelView& view = fixture.View();
    EXPECT_EQ(UnitBoxTexts(view), kUnitBoxPlaceholders);
    EXPECT_EQ(view.MeasurementPanel().batteryGap, 72);
    EXPECT_DOUBLE_EQ(view.MeasurementPanel().temperature, 25.0);
}

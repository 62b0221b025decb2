/*
 * Drives the diamond-thumbed slider with simulated mouse events and compares rendered pixels with
 * its bitmaps and thumb colours. Painting and notifying are linked: a paint sets m_bThumbDrawn,
 * and a left-button release sends thumbReleased only if that flag is set, then clears it. A test
 * that expects a notification therefore has to call Shown() before it presses and releases.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <vector>

#include "controls/SliderCtrlDiamond.h"
#include "resources/Bitmaps.h"
#include "resources/ResourceIds.h"

namespace {

constexpr int kSliderId = 206;
// Must agree with the colours InitThumbColors sets, which the first test checks on the members
// themselves.
constexpr QRgb kBase = qRgb(200, 200, 240);
constexpr QRgb kHighlight = qRgb(226, 226, 248);

// Fixes the size, range and background the pixel tests count on, and opens up initStyleOption,
// which is protected in QSlider.
class TestSlider : public CCDSliderCtrlDiamond {
public:
    TestSlider()
    {
        resize(100, 24);
        InitThumbColors();
        setRange(0, 100);
        m_bPlainBackground = 1;
        m_nId = kSliderId;
    }
    // Asks the style for the handle's place at the current value, so a result is out of date after
    // setValue moves the thumb.
    QRect Thumb()
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    }
    // Not a plain getter: grab() runs the paint code at once, which also sets m_bThumbDrawn. The
    // fixed format lets images be compared directly.
    QImage Shown() { return grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

class SliderCtrlDiamondTest : public ::testing::Test {
protected:
    TestSlider slider;
    // Follows the slider because it is built from it and must be destroyed first.
    QSignalSpy releases{&slider, &CCDSliderCtrlDiamond::thumbReleased};

    void PressAndRelease(const QPoint& at)
    {
        QTest::mousePress(&slider, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, at);
    }
    // Unpacks the signal's single argument; the index must be below releases.count().
    NMTHUMBPOS Notification(int index) const
    {
        return releases.at(index).at(0).value<NMTHUMBPOS>();
    }
};

TEST_F(SliderCtrlDiamondTest, ThumbColoursComeFromTheBaseColour)
{
    EXPECT_EQ(slider.m_crBase, QColor(200, 200, 240));
    EXPECT_EQ(slider.m_crOutline, QColor(86, 86, 209));
    EXPECT_EQ(slider.m_crHighlight, QColor(226, 226, 248));
}

TEST_F(SliderCtrlDiamondTest, ReleaseAfterAPaintNotifiesTheUnchangedPosition)
{
    slider.setValue(37);
    slider.Shown();
    EXPECT_TRUE(slider.m_bThumbDrawn);
    // Pressing on the thumb's centre grabs it without moving it, so the value stays 37.
    PressAndRelease(slider.Thumb().center());

    ASSERT_EQ(releases.count(), 1);
    const NMTHUMBPOS notification = Notification(0);
    EXPECT_EQ(notification.hwndFrom, &slider);
    EXPECT_EQ(notification.idFrom, kSliderId);
    EXPECT_EQ(notification.code, NM_THUMBRELEASED);
    EXPECT_EQ(notification.nPos, 37);
    EXPECT_FALSE(slider.m_bThumbDrawn);
}

TEST_F(SliderCtrlDiamondTest, NoNotificationUnlessTheThumbWasPaintedSinceTheLastOne)
{
    slider.setValue(10);
    slider.Shown();
    PressAndRelease(slider.Thumb().center());
    // No paint has happened since the first release, so this one must stay silent.
    PressAndRelease(slider.Thumb().center());
    EXPECT_EQ(releases.count(), 1);

    slider.setValue(60);
    slider.Shown();
    PressAndRelease(slider.Thumb().center());
    ASSERT_EQ(releases.count(), 2);
    EXPECT_EQ(Notification(1).nPos, 60);
}

TEST_F(SliderCtrlDiamondTest, NotificationCarriesThePositionBeforeTheSliderEndsItsDrag)
{
    slider.setValue(20);
    slider.Shown();
    bool downWhenNotified = false;
    // With no receiver object the lambda runs directly inside the signal, so it sees the slider's
    // state at that very moment.
    QObject::connect(&slider, &CCDSliderCtrlDiamond::thumbReleased,
                     [&](const NMTHUMBPOS&) { downWhenNotified = slider.isSliderDown(); });
    PressAndRelease(slider.Thumb().center());
    EXPECT_TRUE(downWhenNotified);
    EXPECT_FALSE(slider.isSliderDown());
}

TEST_F(SliderCtrlDiamondTest, OtherButtonsDoNotNotify)
{
    slider.Shown();
    QTest::mousePress(&slider, Qt::RightButton, {}, slider.Thumb().center());
    QTest::mouseRelease(&slider, Qt::RightButton, {}, slider.Thumb().center());
    EXPECT_EQ(releases.count(), 0);
    // The flag is not used up by the right button.
    EXPECT_TRUE(slider.m_bThumbDrawn);
}

TEST_F(SliderCtrlDiamondTest, PlainBackgroundCoversTheControl)
{
    const QImage shown = slider.Shown();
    const QImage plain =
        LoadBitmapResource(kBitmapSliderPlain).toImage().convertToFormat(QImage::Format_RGB32);
    // The lower rows lie below the thumb's shape.
    EXPECT_EQ(shown.copy(0, 20, 100, 4), plain.copy(0, 20, 100, 4));
    EXPECT_EQ(shown.pixel(1, 1), plain.pixel(1, 1));

    // Takes effect at the next paint, with no other call needed.
    slider.m_bPlainBackground = 0;
    const QImage ticked =
        LoadBitmapResource(kBitmapSliderTicked).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(slider.Shown().copy(0, 20, 100, 4), ticked.copy(0, 20, 100, 4));
}

TEST_F(SliderCtrlDiamondTest, IdleThumbIsSolidAndAnActiveOneCheckered)
{
    slider.setValue(50);
    const QRect thumb = slider.Thumb();
    // One past the thumb's right edge, as QRect::right() would be left + width - 1.
    const int r = thumb.left() + thumb.width();
    const int t = thumb.top();
    // These minimums keep the sampled columns r - 8 and r - 7 and the rows t + 8 and t + 9 inside
    // the thumb.
    ASSERT_GE(thumb.width(), 11);
    ASSERT_GE(thumb.height(), 19);
    // A pixel well inside the shape whose checkerboard cell is clear (pattern column 0, row 0),
    // and its right neighbour, which is set.
    const QPoint clear(r - 8, t + 8);
    const QPoint set(r - 7, t + 8);

    QImage shown = slider.Shown();
    EXPECT_EQ(shown.pixel(clear), kBase);
    EXPECT_EQ(shown.pixel(set), kBase);

    // Makes the thumb active without a mouse event; the value stays 50, so the sampled points
    // still hold.
    slider.setSliderDown(true);
    shown = slider.Shown();
    EXPECT_EQ(shown.pixel(clear), kHighlight);
    EXPECT_EQ(shown.pixel(set), kBase);
    // One row down the same column is clear, which tells a checkerboard from vertical stripes.
    EXPECT_EQ(shown.pixel(set + QPoint(0, 1)), kHighlight);
}

TEST_F(SliderCtrlDiamondTest, LevelShadingDarkensWithThePositionOnTheTickedBackground)
{
    slider.m_bPlainBackground = 0;
    slider.setValue(0);
    // Position 0 gives no shading. The sample point is worked out again for each value because the
    // thumb moves.
    EXPECT_EQ(slider.Shown().pixel(slider.Thumb().center() - QPoint(2, 3)), kBase);
    slider.setValue(100);
    const QRgb shaded = slider.Shown().pixel(slider.Thumb().center() - QPoint(2, 3));
    // About 39 % of the way to near-black at position 100.
    EXPECT_NEAR(qBlue(shaded), 240 * (1.0 - 100.0 / 255.0) + 10 * 100.0 / 255.0, 2.0);
    // Red comes to 200 * 155 / 255 + 10 * 100 / 255, about 125.5, and blue to about 149.8; the
    // tolerance of 2 leaves room for rounding.
    EXPECT_NEAR(qRed(shaded), 200 * (1.0 - 100.0 / 255.0) + 10 * 100.0 / 255.0, 2.0);
}

}  // namespace
